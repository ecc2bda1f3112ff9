#include "CollectionPrefetch.h"

#include "WorkerPool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

// About the new memory a collection's sources take per byte of its file
// (1000 colour sources in 4 scenes: 2 MB for a file of 190 kB), and the most
// that is prepared.
constexpr long long kBytesPerFileByte = 12;
constexpr long long kMaxWarmup = 32LL << 20;
// Below the size the allocator maps on its own, so that freed blocks stay
// in the heap for the allocations that follow.
constexpr size_t kBlockSize = 64 << 10;

} // namespace

void CollectionPrefetch::Warmup::Reserve(long long fileSize)
{
    const long long total = std::min(fileSize * kBytesPerFileByte, kMaxWarmup);
    for (long long reserved = 0; reserved < total; reserved += kBlockSize)
        blocks.push_back(std::malloc(kBlockSize));
    if (!blocks.empty())
        fence = std::malloc(1);
}

void CollectionPrefetch::Warmup::Touch(const std::vector<void *> &blocks)
{
    const size_t page = size_t(std::max(4096L, sysconf(_SC_PAGESIZE)));
    for (void *block : blocks) {
        if (!block)
            continue;
        auto *bytes = static_cast<volatile char *>(block);
        for (size_t at = 0; at < kBlockSize; at += page)
            bytes[at] = 0;
    }
}

void CollectionPrefetch::Warmup::ReleaseBlocks()
{
    for (void *block : blocks)
        std::free(block);
    blocks.clear();
}

void CollectionPrefetch::Warmup::Release()
{
    ReleaseBlocks();
    std::free(fence);
    fence = nullptr;
}

CollectionPrefetch::~CollectionPrefetch()
{
    if (pending.valid())
        kiv_data_release(pending.get().data);
    if (releasing.valid())
        releasing.wait();
}

bool CollectionPrefetch::FileStamp::operator==(const FileStamp &other) const
{
    return exists == other.exists && size == other.size && modifiedNs == other.modifiedNs;
}

CollectionPrefetch::FileStamp CollectionPrefetch::StampOf(const std::string &path)
{
    FileStamp stamp;
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = info.st_size;
    stamp.modifiedNs = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    return stamp;
}

void CollectionPrefetch::Start(const std::string &path)
{
    if (pending.valid())
        kiv_data_release(pending.get().data);
    startedPath = path;
    warmup.Release();
    warmup.Reserve(StampOf(path).size);
    pending = WorkerPool::Run([path, blocks = warmup.Blocks()] {
        Warmup::Touch(blocks);
        Result result;
        // Stamped before reading: a change while it reads shows as a different stamp.
        result.stamp = StampOf(path);
        if (result.stamp.exists)
            result.data = kiv_data_create_from_json_file(path.c_str());
        return result;
    });
}

void CollectionPrefetch::ReleaseLater(KIVData data)
{
    if (pending.valid())
        pending.wait(); // the worker may still be writing the blocks
    warmup.Release();
    if (releasing.valid())
        releasing.wait();
    releasing = WorkerPool::Run([held = std::move(data)]() mutable { held = nullptr; });
}

kiv_data_t *CollectionPrefetch::Take(const std::string &path)
{
    if (!pending.valid())
        return nullptr;
    Result result = pending.get();
    // Ready for the sources the load makes; the fence stays until the load ends.
    warmup.ReleaseBlocks();
    if (path == startedPath && result.data && result.stamp == StampOf(path))
        return result.data;
    kiv_data_release(result.data);
    return nullptr;
}
