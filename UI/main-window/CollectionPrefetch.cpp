#include "CollectionPrefetch.h"

#include <sys/stat.h>

CollectionPrefetch::~CollectionPrefetch()
{
    if (pending.valid())
        kiv_data_release(pending.get().data);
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
    pending = std::async(std::launch::async, [path] {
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
    if (releasing.valid())
        releasing.wait();
    releasing = std::async(std::launch::async,
                           [held = std::move(data)]() mutable { held = nullptr; });
}

kiv_data_t *CollectionPrefetch::Take(const std::string &path)
{
    if (!pending.valid())
        return nullptr;
    Result result = pending.get();
    if (path == startedPath && result.data && result.stamp == StampOf(path))
        return result.data;
    kiv_data_release(result.data);
    return nullptr;
}
