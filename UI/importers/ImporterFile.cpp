/*
 * Reads a file into a string up to a byte limit: a longer file fails for ReadCollectionFile and is
 * cut for ReadCollectionPrefix, and `text` is changed on success only.
 */
#include "ImporterFile.h"

#include <QFile>

namespace {

bool ReadUpTo(const std::string &path, qint64 limit, bool refuseLonger, std::string &text)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (refuseLonger && file.size() > limit)
        return false;

    // In chunks: asking for the whole limit at once would allocate all of it.
    const qint64 wanted = limit + 3; // room for a byte-order mark
    QByteArray data;
    char chunk[64 * 1024];
    while (data.size() < wanted) {
        const qint64 got = file.read(chunk, qMin(qint64(sizeof(chunk)), wanted - data.size()));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        data.append(chunk, int(got));
    }
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // Without a byte-order mark a prefix can be up to three bytes too long here: 65539 bytes are
    // cut to 65536. The cut counts bytes, so it may split a character.
    if (data.size() > limit) {
        if (refuseLonger)
            return false;
        data.truncate(int(limit));
    }
    text.assign(data.constData(), size_t(data.size()));
    return true;
}

} // namespace

bool ReadCollectionFile(const std::string &path, std::string &text)
{
    return ReadUpTo(path, qint64(MAX_COLLECTION_FILE_SIZE), true, text);
}

bool ReadCollectionPrefix(const std::string &path, std::string &text)
{
    return ReadUpTo(path, qint64(DETECTION_PREFIX_SIZE), false, text);
}
