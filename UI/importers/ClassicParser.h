#pragma once

#include <map>
#include <string>

#include "Json.h"

// Reads the old indented text format ("name : value" members, "name : {"
// blocks, "}" closing lines) into a tree of JSON values. Blocks nested deeper
// than MAX_DEPTH open nothing: their lines are read as members of the block
// around them, which keeps the reader's recursion bounded. Every line is made
// valid UTF-8 as it is read (bytes that are not are taken as Latin-1), and
// the whole text is read in one pass, however often a key repeats.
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
    // One object being read. Texts repeated under one key gather in
    // `repeated` and become the member's list when the block ends, so that a
    // repeat costs no copy of the values before it.
    struct Block {
        Json::object members;
        std::map<std::string, Json::array> repeated;

        void Set(const std::string &key, const Json &value);
        void AddText(const std::string &key, const std::string &text);
        bool Empty() const { return members.empty(); }
        Json::object Finish();
    };

    std::string NextLine();
    Json::array ParseList(Block &parent, std::string &line, int depth);
    Json::object ParseObject(Block &parent, std::string &line, int depth);
    void ParseValue(Block &object, const std::string &line);

    std::string text;
    size_t position = 0;
    bool newlinesLeft = true;
};
