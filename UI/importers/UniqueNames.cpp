/*
 * Hands out names that are not yet in a set; Make does not add its result, so the caller has to
 * Add it to reserve it.
 */
#include "UniqueNames.h"

void UniqueNames::Add(const std::string &name)
{
    used.insert(name);
}

bool UniqueNames::Contains(const std::string &name) const
{
    return used.count(name) != 0;
}

std::string UniqueNames::Make(const std::string &base, const std::string &before,
                              const std::string &after, int first)
{
    if (!Contains(base))
        return base;
    // The zero characters keep the parts apart, so that "a" with "b(" and "ab" with "(" get
    // separate counters.
    const std::string form = base + '\0' + before + '\0' + after;
    auto found = nextCounter.find(form);
    long long counter = found == nextCounter.end() ? first : found->second;
    std::string candidate;
    do {
        candidate = base + before + std::to_string(counter++) + after;
    } while (Contains(candidate));
    nextCounter[form] = counter;
    return candidate;
}
