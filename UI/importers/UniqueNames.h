#pragma once

#include <map>
#include <set>
#include <string>

// The names already given in a collection being built, and the next free
// numbered form of a name. Numbered forms are tried in rising order; since
// names are only ever added, each base name resumes where it stopped, so a
// file with many equal names does not cost quadratic time.
class UniqueNames {
public:
    void Add(const std::string &name);
    bool Contains(const std::string &name) const;

    // `base` when it is free, otherwise the first free `base` + `before` +
    // counter + `after`, the counter starting at `first`.
    std::string Make(const std::string &base, const std::string &before, const std::string &after,
                     int first);

private:
    std::set<std::string> used;
    std::map<std::string, long long> nextCounter;
};
