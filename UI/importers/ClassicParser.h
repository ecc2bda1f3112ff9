#pragma once

#include <string>

#include "Json.h"

// Reads the old indented text format ("name : value" members, "name : {"
// blocks, "}" closing lines) into a tree of JSON values. Blocks nested deeper
// than MAX_DEPTH open nothing: their lines are read as members of the block
// around them, which keeps the reader's recursion bounded.
class ClassicParser {
public:
    static constexpr int MAX_DEPTH = 64;

    // `text` is the file's text; reading stops at its first NUL byte.
    explicit ClassicParser(const std::string &text);

    // The tree: "name", then "scenes" and "globals" from the last block of each kind.
    Json::object Parse(const std::string &name);

    // The text of a value with each pair of backslashes turned into "/".
    static std::string UndoubleBackslashes(const std::string &text);

private:
    Json::array ParseList(Json::object &parent, std::string &line, int depth);
    Json::object ParseObject(Json::object &parent, std::string &line, int depth);
    void ParseValue(Json::object &object, const std::string &line);

    std::string rest;
};
