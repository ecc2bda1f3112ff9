/* JSON text of settings objects. Reading uses nlohmann-json's event parser to
 * build objects directly (no intermediate document); writing walks the
 * objects and lets nlohmann-json's serializer write every scalar and unusual
 * key, so texts look exactly as nlohmann-json writes them. */
#include "kiv-data-internal.h"
#include "util/base.h"

#include <cstring>
#include <memory>

namespace kiv {
namespace {

using Serializer = nlohmann::detail::serializer<json>;

// Turns the user layer of an object tree into JSON text and back. write_json runs Writer, which
// descends from container to value to nested container. parse_json runs Builder, which hangs each
// new value on the innermost open container. readable_json runs Checker, which follows the same
// events without building a tree. The three count levels against max_json_depth alike, so a change
// in the counting has to be made in all of them. Parser exceptions end here as null or false.
bool is_plain_key(const std::string &key)
{
    // Bytes from 0x80 up are left to the serializer, which checks them as UTF-8; the other refused
    // characters need an escape.
    for (unsigned char c : key)
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            return false;
    return true;
}

class Writer {
public:
    // Direct appends and the serializer share one string, so out gets both in call order and must
    // outlive the Writer. With the replace handler, broken UTF-8 comes out as a replacement
    // character instead of raising an exception.
    Writer(std::string &out, int indent)
        : out_(out)
        , serializer_(std::make_shared<nlohmann::detail::output_string_adapter<char>>(out), ' ',
              json::error_handler_t::replace)
        , indent_(indent)
    {
    }

    // False once the nesting passes what the parser accepts.
    bool too_deep() const { return too_deep_; }

    void object(const Members &members, int depth)
    {
        if (!enter(depth))
            return;
        if (members.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto &[name, value] : members) {
            if (!first)
                out_ += ',';
            first = false;
            new_line(depth + 1);
            key(name);
            out_ += indent_ >= 0 ? "\": " : "\":";
            // The loop variable hides the method of the same name, hence this->.
            this->value(value, depth + 1);
        }
        new_line(depth);
        out_ += '}';
    }

    void array(const std::vector<Value> &items, int depth)
    {
        if (!enter(depth))
            return;
        if (items.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        for (size_t i = 0; i < items.size(); ++i) {
            if (i)
                out_ += ',';
            new_line(depth + 1);
            value(items[i], depth + 1);
        }
        new_line(depth);
        out_ += ']';
    }

private:
    // The outermost object has depth 0, so max_json_depth levels pass and the next one fails. The
    // flag stays set, so containers still to come are skipped too and the text is left incomplete.
    bool enter(int depth)
    {
        if (depth >= max_json_depth)
            too_deep_ = true;
        return !too_deep_;
    }

    // Of a nested object only the user layer is written, so its defaults are missing from the text
    // as well.
    void value(const Value &value, int depth)
    {
        if (auto *scalar = std::get_if<json>(&value))
            serializer_.dump(*scalar, false, false, 0);
        else if (auto *obj = std::get_if<ObjectRef>(&value))
            object(obj->get()->user, depth);
        else
            array(std::get<ArrayRef>(value)->items, depth);
    }

    // Writes the opening quote and the key; the caller closes it.
    void key(const std::string &name)
    {
        if (is_plain_key(name)) {
            out_ += '"';
            out_ += name;
            return;
        }
        serializer_.dump(json(name), false, false, 0);
        out_.pop_back(); // the closing quote comes with the separator
    }

    // A negative indent means no line breaks. With indent 4 and depth 2 this adds a line break and
    // eight spaces.
    void new_line(int depth)
    {
        if (indent_ < 0)
            return;
        out_ += '\n';
        out_.append(size_t(depth) * size_t(indent_), ' ');
    }

    std::string &out_;
    Serializer serializer_;
    int indent_;
    bool too_deep_ = false;
};

// Builds objects and arrays from parser events.
class Builder : public nlohmann::json_sax<json> {
public:
    kiv_data *take_root() { return root_.detach(); }

    bool null() override { return put(json()); }
    bool boolean(bool val) override { return put(json(val)); }
    bool number_integer(number_integer_t val) override { return put(json(val)); }
    bool number_unsigned(number_unsigned_t val) override
    {
        // Everything that fits is kept as a signed 64-bit integer.
        if (val <= number_unsigned_t(INT64_MAX))
            return put(json(number_integer_t(val)));
        // Numbers from 9223372036854775808 up stay unsigned. A plain 5 also arrives as unsigned,
        // but was stored as signed above.
        return put(json(val));
    }
    bool number_float(number_float_t val, const string_t &) override { return put(json(val)); }
    bool string(string_t &val) override { return put(json(std::move(val))); }
    bool binary(binary_t &) override { return false; }

    bool start_object(std::size_t) override
    {
        // The stack holds the containers still open, so its size is the depth of the new one,
        // counted as in Writer::enter.
        if (stack_.size() >= size_t(max_json_depth))
            return false;
        auto child = ObjectRef::adopt(new kiv_data);
        kiv_data *raw = child.get();
        if (stack_.empty()) {
            root_ = std::move(child);
        } else if (!put(Value(std::move(child)))) {
            return false;
        }
        // The raw pointer stays good while the frame is open: the root or the parent owns the
        // child, and a repeated key can replace it only after its frame is gone.
        stack_.push_back(Frame { raw, nullptr, std::string() });
        return true;
    }

    bool key(string_t &val) override
    {
        stack_.back().key = std::move(val);
        return true;
    }

    bool end_object() override
    {
        stack_.pop_back();
        return true;
    }

    bool start_array(std::size_t) override
    {
        if (stack_.empty() || stack_.size() >= size_t(max_json_depth))
            return false; // the document itself must be an object
        auto child = ArrayRef::adopt(new kiv_data_array);
        kiv_data_array *raw = child.get();
        if (!put(Value(std::move(child))))
            return false;
        stack_.push_back(Frame { nullptr, raw, std::string() });
        return true;
    }

    bool end_array() override
    {
        stack_.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

private:
    // One open container: exactly one of the pointers is set, and neither owns. The key waits here
    // from its event until put moves it out with the value.
    struct Frame {
        kiv_data *object;
        kiv_data_array *array;
        std::string key;
    };

    bool put(Value &&value)
    {
        if (stack_.empty())
            return false; // a scalar document is not an object
        Frame &frame = stack_.back();
        if (frame.array) {
            frame.array->items.push_back(std::move(value));
        } else {
            // Keys mostly arrive sorted (texts we wrote), so try the end first.
            Members &members = frame.object->user;
            // A repeated key overwrites: {"a":1,"a":2} leaves a at 2. The end is only a hint, so
            // unsorted keys still land in their place.
            members.insert_or_assign(members.end(), std::move(frame.key), std::move(value));
        }
        return true;
    }

    ObjectRef root_;
    std::vector<Frame> stack_;
};

// Follows the parser's events only to see whether parse_json would accept
// the text, without building anything.
class Checker : public nlohmann::json_sax<json> {
public:
    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t &) override { return scalar(); }
    bool string(string_t &) override { return scalar(); }
    bool binary(binary_t &) override { return false; }
    bool start_object(std::size_t) override { return enter(true); }
    bool key(string_t &) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(false); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

private:
    bool scalar() const { return depth_ > 0; }
    bool enter(bool object)
    {
        if (depth_ == 0 && !object)
            return false; // the document itself must be an object
        // Same limit as in Builder: level max_json_depth may still open, and the next one stops
        // the parser.
        return ++depth_ <= max_json_depth;
    }
    bool leave()
    {
        --depth_;
        return true;
    }

    int depth_ = 0;
};

} // namespace

bool readable_json(const char *begin, const char *end)
{
    Checker checker;
    try {
        return json::sax_parse(begin, end, &checker);
    } catch (const std::exception &) {
        return false;
    }
}

// Appends to out. On failure out holds an incomplete text, which the caller has to throw away.
bool write_json(const kiv_data &data, std::string &out, int indent)
{
    Writer writer(out, indent);
    writer.object(data.user, 0);
    if (writer.too_deep())
        blog(LOG_ERROR, "kiv_data: object nested deeper than %d levels; no JSON written",
            max_json_depth);
    return !writer.too_deep();
}

kiv_data *parse_json(const char *begin, const char *end)
{
    Builder builder;
    try {
        if (!json::sax_parse(begin, end, &builder))
            return nullptr;
    } catch (const std::exception &) {
        return nullptr;
    }
    // Reached only after a full parse. On the failure paths the Builder still owns the partial
    // tree and frees it; here the reference passes to the caller.
    return builder.take_root();
}

} // namespace kiv
