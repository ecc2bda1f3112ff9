/*
 * Receives nlohmann-json's parse events and assembles a Json from them with a stack of open
 * containers. Opening one pushes a frame, and closing it pops the frame and adds the finished
 * value to the one below, or makes it the result if none is left. Returning false from an event
 * stops the parse, with the reason in `err`.
 */
#include "JsonBuilder.h"

#include <limits>

namespace {

bool FitsWhole(long long value)
{
    // The minus sign counts as a character: 123456789 stays an int, while -123456789 has ten
    // characters and becomes a double.
    return std::to_string(value).size() <= size_t(std::numeric_limits<int>::digits10);
}

} // namespace

bool JsonBuilder::null()
{
    return Add(Json());
}

bool JsonBuilder::boolean(bool value)
{
    return Add(Json(value));
}

bool JsonBuilder::number_integer(nlohmann::json::number_integer_t value)
{
    return Add(FitsWhole(value) ? Json(int(value)) : Json(double(value)));
}

bool JsonBuilder::number_unsigned(nlohmann::json::number_unsigned_t value)
{
    // Compared before the cast, as large unsigned values do not fit the signed type. The parser
    // reports numbers without a minus sign here.
    if (value <= (nlohmann::json::number_unsigned_t)std::numeric_limits<int>::max())
        return number_integer((nlohmann::json::number_integer_t)value);
    return Add(Json(double(value)));
}

bool JsonBuilder::number_float(double value, const std::string &)
{
    return Add(Json(value));
}

bool JsonBuilder::string(std::string &value)
{
    return Add(Json(value));
}

bool JsonBuilder::binary(nlohmann::json::binary_t &)
{
    return Fail("unexpected binary value");
}

bool JsonBuilder::start_object(size_t)
{
    return Open(true);
}

bool JsonBuilder::key(std::string &name)
{
    // Kept in the object's own frame, so it survives while a nested container is built as its
    // value.
    frames.back().key = name;
    return true;
}

bool JsonBuilder::end_object()
{
    return Close();
}

bool JsonBuilder::start_array(size_t)
{
    return Open(false);
}

bool JsonBuilder::end_array()
{
    return Close();
}

bool JsonBuilder::parse_error(size_t, const std::string &, const nlohmann::detail::exception &ex)
{
    return Fail(ex.what());
}

bool JsonBuilder::Fail(const std::string &why)
{
    // The first reason is kept.
    if (err.empty())
        err = why;
    return false;
}

bool JsonBuilder::Open(bool isObject)
{
    // With 200 containers open, the 201st is refused.
    if (frames.size() >= size_t(Json::MAX_DEPTH))
        return Fail("exceeded maximum nesting depth");
    frames.push_back(Frame{isObject, {}, {}, {}});
    return true;
}

bool JsonBuilder::Close()
{
    Frame frame = std::move(frames.back());
    // Popped before Add, so that the value lands in the parent.
    frames.pop_back();
    return Add(frame.isObject ? Json(frame.members) : Json(frame.items));
}

bool JsonBuilder::Add(const Json &value)
{
    if (frames.empty())
        result = value;
    else if (frames.back().isObject)
        frames.back().members[frames.back().key] = value;
    else
        frames.back().items.push_back(value);
    return true;
}
