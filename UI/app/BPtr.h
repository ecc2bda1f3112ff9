#pragma once

#include <kiv.h>

// Owns a block of engine memory (paths, names, texts made by the engine); bfree on destruction.
template<typename T> class BPtr {
public:
    BPtr(T *p = nullptr) : ptr(p) {}
    ~BPtr() { bfree(ptr); }
    BPtr(const BPtr &) = delete;
    BPtr &operator=(const BPtr &) = delete;
    BPtr &operator=(T *p)
    {
        bfree(ptr);
        ptr = p;
        return *this;
    }

    operator T *() const { return ptr; }
    T *Get() const { return ptr; }

private:
    T *ptr;
};
