/*
 * Turns the text into a tree of JSON values by recursive descent, one line at a time. Parse reads
 * a list for each top-level block, ParseList reads its entries through ParseObject, and
 * ParseObject goes back to ParseList for nested sources. They all advance one shared read position
 * through NextLine, so a caller resumes right after the line on which the inner block stopped. A
 * Block gathers the members of one object, and Finish has to run before they are used.
 */
#include "ClassicParser.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "ImporterText.h"

namespace {

size_t LineStart(const std::string &line)
{
    return line.find_first_not_of(' ');
}

bool IsClosing(const std::string &line)
{
    return !line.empty() && line.back() == '}';
}

bool IsOpening(const std::string &line)
{
    return !line.empty() && line.back() == '{';
}

// From the line's start to the character before the first ":", which drops
// the blank of " : ". Lines are valid UTF-8 by now, and every cut falls
// between characters.
std::string LineName(const std::string &line)
{
    // In "    name : {" the start is 4, the colon 9 and the end 8, which gives "name".
    const size_t start = LineStart(line);
    const size_t colon = line.find(':');
    if (start == std::string::npos || colon == std::string::npos || colon <= start)
        return std::string();
    const size_t end = PreviousCharacter(line, colon);
    return end <= start ? std::string() : line.substr(start, end - start);
}

// From the second character after the first ":" to the end.
std::string LineValue(const std::string &line)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return std::string();
    return line.substr(NextCharacter(line, colon + 1));
}

// A quoted value without its first character (the quote) and its last one.
std::string Unquoted(const std::string &value)
{
    const size_t last = PreviousCharacter(value, value.size());
    // A lone quote gives last = 0 and an empty pair of quotes 1, so both yield an empty text.
    return last <= 1 ? std::string() : value.substr(1, last - 1);
}

// Text may stand without quotes when it begins with an ASCII letter or a slash of either kind;
// other unquoted values go to ParseNumber.
bool IsTextStart(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '/' || ch == '\\';
}

// Like the C library's conversions, reading a leading number and giving 0 for
// none, but with the range checked instead of left undefined.
Json ParseNumber(const std::string &value)
{
    errno = 0;
    if (value.find('.') != std::string::npos) {
        const double number = std::strtod(value.c_str(), nullptr);
        return Json(std::isfinite(number) ? number : 0.0);
    }
    // Read as long long, so that a number beyond int can still be compared and clamped: 3000000000
    // becomes 2147483647.
    long long number = std::strtoll(value.c_str(), nullptr, 10);
    if (number > INT_MAX)
        number = INT_MAX;
    if (number < INT_MIN)
        number = INT_MIN;
    return Json(int(number));
}

Json ValueEntry(const std::string &text)
{
    return Json::object{{"value", ClassicParser::UndoubleBackslashes(text)}};
}

// The comparison is case-sensitive, so a "sourceSettings" line, whose first seven characters are
// "sourceS", stays an ordinary value.
bool StartsWithSources(const std::string &line)
{
    const size_t start = LineStart(line);
    return start != std::string::npos && line.compare(start, 7, "sources") == 0;
}

} // namespace

ClassicParser::ClassicParser(const std::string &text)
    : text(NormalizeLineEnds(text.substr(0, text.find('\0'))))
{
}

std::string ClassicParser::UndoubleBackslashes(const std::string &text)
{
    return ReplaceAll(text, "\\\\", "/");
}

// Like TakeLine, by position: taking a line copies only that line.
std::string ClassicParser::NextLine()
{
    size_t end = std::string::npos;
    // Once no newline is left the flag stays false, which spares searching the tail again on later
    // calls; from then on a 0xFF byte ends a line.
    if (newlinesLeft) {
        end = text.find('\n', position);
        newlinesLeft = end != std::string::npos;
    }
    if (end == std::string::npos)
        end = text.find('\xff', position);
    // An empty result means that no terminator is left. A blank line gives the same result, so the
    // parsing loops stop at either.
    if (end == std::string::npos)
        return std::string();
    const std::string line = text.substr(position, end - position);
    position = end + 1;
    return ValidUtf8(line);
}

Json::object ClassicParser::Parse(const std::string &name)
{
    Block tree;
    tree.Set("name", name);
    std::string line = NextLine();
    while (!line.empty()) {
        const char *key = line == "global sources : {" ? "globals" : "scenes";
        // The tree already has its name and is not empty, so ParseList also stores the list in it
        // as "sources".
        Json::array list = ParseList(tree, line, 0);
        tree.Set(key, list);
        line = NextLine();
    }
    return tree.Finish();
}

Json::array ClassicParser::ParseList(Block &parent, std::string &line, int depth)
{
    Json::array list;
    if (depth >= MAX_DEPTH)
        return list;
    line = NextLine();
    while (!line.empty() && !IsClosing(line)) {
        // A line without a colon abandons the list: the entries read so far are discarded and the
        // parent gets no "sources" from it.
        if (line.find(':') == std::string::npos)
            return Json::array();
        const std::string name = LineName(line);
        // A parent that stays empty keeps ParseObject from storing the entry by name; it goes into
        // the list instead, so entries of equal name do not replace each other.
        Block unstored;
        Json::object entry = ParseObject(unstored, line, depth + 1);
        entry["name"] = name;
        list.push_back(entry);
        line = NextLine();
    }
    if (!parent.Empty())
        parent.Set("sources", list);
    return list;
}

Json::object ClassicParser::ParseObject(Block &parent, std::string &line, int depth)
{
    if (line.find(':') == std::string::npos || depth >= MAX_DEPTH)
        return Json::object();
    const std::string name = LineName(line);
    Block object;
    line = NextLine();
    while (!line.empty() && !IsClosing(line)) {
        // Tested before IsOpening, since "sources : {" satisfies both and would otherwise be read
        // as a plain object.
        if (StartsWithSources(line))
            ParseList(object, line, depth + 1);
        else if (IsOpening(line))
            ParseObject(object, line, depth + 1);
        else
            ParseValue(object, line);
        line = NextLine();
    }
    Json::object members = object.Finish();
    if (!parent.Empty())
        parent.Set(name, members);
    return members;
}

void ClassicParser::ParseValue(Block &object, const std::string &line)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return;
    const std::string key = LineName(line);
    const std::string value = LineValue(line);

    if (!value.empty() && IsTextStart(value[0]))
        object.AddText(key, value);
    else if (!value.empty() && value[0] == '"')
        object.AddText(key, Unquoted(value));
    else
        object.Set(key, ParseNumber(value));
}

void ClassicParser::Block::Set(const std::string &key, const Json &value)
{
    members[key] = value;
    // Otherwise Finish would put the older texts back over this value.
    repeated.erase(key);
}

// A key given once holds its text; given again, a list of "value" objects
// in the order of the lines. Any other member under the key is dropped.
void ClassicParser::Block::AddText(const std::string &key, const std::string &text)
{
    auto existing = members.find(key);
    if (existing == members.end()) {
        members[key] = UndoubleBackslashes(text);
        return;
    }
    // Two lines with the texts "a" and "b" end as [{"value": "a"}, {"value": "b"}]; until Finish
    // the member itself still holds "a".
    auto list = repeated.find(key);
    if (list == repeated.end()) {
        const Json &earlier = existing->second;
        list = repeated
                   .emplace(key, earlier.is_string()
                                     ? Json::array{ValueEntry(earlier.string_value())}
                                     : earlier.array_items())
                   .first;
    }
    list->second.push_back(ValueEntry(text));
}

Json::object ClassicParser::Block::Finish()
{
    for (auto &list : repeated)
        members[list.first] = Json(list.second);
    repeated.clear();
    return members;
}
