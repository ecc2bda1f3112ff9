#pragma once

#include <cstddef>
#include <string>

// Text helpers shared by the importers. All comparisons are byte for byte.

// Replaces `search` (not empty) until none is left, each search starting
// again from the front ("\r\r\n" with "\r\n" -> "\n" gives "\n"). Runs in one
// pass: a match can only newly form where the text was just changed.
std::string ReplaceAll(const std::string &text, const std::string &search,
                       const std::string &replacement);

// Prepares a file's text for TakeLine: carriage-return and line-feed pairs
// become line feeds.
std::string NormalizeLineEnds(const std::string &text);

// Takes the next line off `rest`: up to its first line feed, else up to its
// first 0xFF byte; the end byte is dropped. Without either, no line is taken:
// the result is empty and `rest` stays as it is.
std::string TakeLine(std::string &rest);

// The text as valid UTF-8: well-formed sequences stay, every other byte is
// taken as a Latin-1 character, so that distinct texts stay distinct.
std::string ValidUtf8(const std::string &text);

// Character boundaries in valid UTF-8, so that a cut never splits a
// character: the start of the character after the one at `at` (at most the
// text's size), and the start of the character before `at` (0 at the front).
size_t NextCharacter(const std::string &text, size_t at);
size_t PreviousCharacter(const std::string &text, size_t at);

bool StartsWith(const std::string &text, const std::string &prefix);

// The file name of a path without its extension; a path without any "/" is
// returned whole, extension included.
std::string PathStem(const std::string &path);
