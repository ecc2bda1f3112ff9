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
// the blank of " : ".
std::string LineName(const std::string &line)
{
    const size_t start = LineStart(line);
    const size_t colon = line.find(':');
    if (start == std::string::npos || colon == std::string::npos || colon < start + 1)
        return std::string();
    return line.substr(start, colon - 1 - start);
}

// From the second character after the first ":" to the end.
std::string LineValue(const std::string &line)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon + 2 >= line.size())
        return std::string();
    return line.substr(colon + 2);
}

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

bool StartsWithSources(const std::string &line)
{
    const size_t start = LineStart(line);
    return start != std::string::npos && line.compare(start, 7, "sources") == 0;
}

} // namespace

ClassicParser::ClassicParser(const std::string &text)
    : rest(NormalizeLineEnds(text.substr(0, text.find('\0'))))
{
}

std::string ClassicParser::UndoubleBackslashes(const std::string &text)
{
    return ReplaceAll(text, "\\\\", "/");
}

Json::object ClassicParser::Parse(const std::string &name)
{
    Json::object tree{{"name", name}};
    std::string line = TakeLine(rest);
    while (!line.empty()) {
        const char *key = line == "global sources : {" ? "globals" : "scenes";
        Json::array list = ParseList(tree, line, 0);
        tree[key] = list;
        line = TakeLine(rest);
    }
    return tree;
}

Json::array ClassicParser::ParseList(Json::object &parent, std::string &line, int depth)
{
    Json::array list;
    if (depth >= MAX_DEPTH)
        return list;
    line = TakeLine(rest);
    while (!line.empty() && !IsClosing(line)) {
        if (line.find(':') == std::string::npos)
            return Json::array();
        const std::string name = LineName(line);
        Json::object unstored;
        Json::object entry = ParseObject(unstored, line, depth + 1);
        entry["name"] = name;
        list.push_back(entry);
        line = TakeLine(rest);
    }
    if (!parent.empty())
        parent["sources"] = list;
    return list;
}

Json::object ClassicParser::ParseObject(Json::object &parent, std::string &line, int depth)
{
    if (line.find(':') == std::string::npos || depth >= MAX_DEPTH)
        return Json::object();
    const std::string name = LineName(line);
    Json::object object;
    line = TakeLine(rest);
    while (!line.empty() && !IsClosing(line)) {
        if (StartsWithSources(line))
            ParseList(object, line, depth + 1);
        else if (IsOpening(line))
            ParseObject(object, line, depth + 1);
        else
            ParseValue(object, line);
        line = TakeLine(rest);
    }
    if (!parent.empty())
        parent[name] = object;
    return object;
}

void ClassicParser::ParseValue(Json::object &object, const std::string &line)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return;
    const std::string key = LineName(line);
    const std::string value = LineValue(line);

    std::string text;
    if (!value.empty() && IsTextStart(value[0])) {
        text = value;
    } else if (!value.empty() && value[0] == '"') {
        text = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    } else {
        object[key] = ParseNumber(value);
        return;
    }

    auto existing = object.find(key);
    if (existing == object.end()) {
        object[key] = UndoubleBackslashes(text);
        return;
    }
    Json::array entries = existing->second.is_string()
                              ? Json::array{ValueEntry(existing->second.string_value())}
                              : existing->second.array_items();
    entries.push_back(ValueEntry(text));
    object[key] = entries;
}
