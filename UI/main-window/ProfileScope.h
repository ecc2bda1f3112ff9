#pragma once

#include <kiv.h>

// Opens a profiler section for the lifetime of the object; every exit closes it.
class ProfileScope {
public:
    explicit ProfileScope(const char *name_) : name(name_) { profile_start(name); }
    ~ProfileScope() { profile_end(name); }
    ProfileScope(const ProfileScope &) = delete;
    ProfileScope &operator=(const ProfileScope &) = delete;

private:
    const char *name;
};
