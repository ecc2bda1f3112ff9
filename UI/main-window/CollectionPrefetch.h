#pragma once

#include <kiv.h>

#include "kiv-holders.hpp"

#include <future>
#include <string>
#include <vector>

// Reads and parses a scene-collection file on a worker thread while the
// window builds itself, so that the start-up's load finds it ready. The
// result is handed over only for the same path while the file is unchanged.
class CollectionPrefetch {
public:
    CollectionPrefetch() = default;
    ~CollectionPrefetch();
    CollectionPrefetch(const CollectionPrefetch &) = delete;
    CollectionPrefetch &operator=(const CollectionPrefetch &) = delete;

    void Start(const std::string &path);
    // A new reference to the parsed file, or null: not started for this path,
    // unreadable, or changed since it was read.
    kiv_data_t *Take(const std::string &path);
    // Releases the taken file on the worker: a large collection's document
    // takes milliseconds to free, which the start-up need not wait for.
    void ReleaseLater(KIVData data);

    struct FileStamp {
        bool exists = false;
        long long size = 0;
        long long modifiedNs = 0;
        bool operator==(const FileStamp &other) const;
    };
    static FileStamp StampOf(const std::string &path);

private:
    struct Result {
        FileStamp stamp;
        kiv_data_t *data = nullptr;
    };

    // Memory for the sources the collection makes, allocated here and first
    // written on the worker: the first write of each page of new memory
    // costs a page fault, which was most of the opening's time. Handed back
    // to the allocator just before the load, which then finds it ready.
    class Warmup {
    public:
        ~Warmup() { Release(); }
        void Reserve(long long fileSize);
        // Writes each page of the blocks; safe on another thread until released.
        static void Touch(const std::vector<void *> &blocks);
        const std::vector<void *> &Blocks() const { return blocks; }
        void ReleaseBlocks();
        void Release();

    private:
        std::vector<void *> blocks;
        void *fence = nullptr; // keeps the blocks from the heap's end, which is given back
    };

    std::string startedPath;
    Warmup warmup;
    std::future<Result> pending;
    std::future<void> releasing; // waited for by the destructor
};
