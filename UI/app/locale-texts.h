#pragma once

#include <string>
#include <utility>
#include <vector>

// The (locale code, display name) pairs of "locale.ini" in file order; throws
// a text when the file cannot be found or opened.
std::vector<std::pair<std::string, std::string>> GetLocaleNames();
