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
    QByteArray data = file.read(limit + 3);
    if (data.isNull() && file.error() != QFileDevice::NoError)
        return false;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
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
