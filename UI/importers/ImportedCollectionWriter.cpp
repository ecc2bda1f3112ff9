#include "ImportedCollectionWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "config-paths.h"

namespace {

// More numbered names than any folder holds: past this something else is wrong.
const int MAX_TRIES = 10000;

// File names may hold 255 bytes; the rest leaves room for ".json" and the
// suffixes of the backups written beside a collection.
const size_t MAX_FILE_BASE_BYTES = 200;
// Kept from the end of a shortened name, so that " (1)", " (2)", ... still
// tell the files apart.
const size_t KEPT_TAIL_BYTES = 24;

bool IsUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// A file name short enough for any file system: the start and the end of a
// long one, cut between characters.
std::string ShortenedFileBase(const std::string &safe)
{
    if (safe.size() <= MAX_FILE_BASE_BYTES)
        return safe;
    size_t headEnd = MAX_FILE_BASE_BYTES - KEPT_TAIL_BYTES;
    while (headEnd > 0 && IsUtf8Continuation(safe[headEnd]))
        headEnd--;
    size_t tailStart = safe.size() - KEPT_TAIL_BYTES;
    while (tailStart < safe.size() && IsUtf8Continuation(safe[tailStart]))
        tailStart++;
    return safe.substr(0, headEnd) + safe.substr(tailStart);
}

QString CanonicalFolder(const std::string &folder)
{
    const QString path = QString::fromStdString(folder);
    if (!QDir().mkpath(path))
        return QString();
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

ImportedCollectionWriter::ImportedCollectionWriter(const std::string &folder) : folder(folder) {}

bool ImportedCollectionWriter::Write(Json document, const std::string &rowName)
{
    std::string candidate = document["name"].string_value();
    for (int counter = 1; counter <= MAX_TRIES; counter++) {
        switch (TryWrite(document, candidate)) {
        case Written: return true;
        case Failed: return false;
        case Exists: break;
        }
        candidate = rowName + " (" + std::to_string(counter) + ")";
    }
    return false;
}

ImportedCollectionWriter::Outcome ImportedCollectionWriter::TryWrite(const Json &document,
                                                                     const std::string &name)
{
    const QString canonical = CanonicalFolder(folder);
    std::string safe;
    if (canonical.isEmpty())
        return Failed;
    if (!GetFileSafeName(name.c_str(), safe))
        safe = "characters_only";
    safe = ShortenedFileBase(safe);

    const QString path = canonical + "/" + QString::fromStdString(safe) + ".json";
    if (QFileInfo(path).absolutePath() != canonical)
        return Failed;

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QFileInfo::exists(path) || QFileInfo(path).isSymLink() ? Exists : Failed;

    Json::object members = document.object_items();
    members["name"] = name;
    const std::string text = Json(members).dump();
    const bool ok = file.write(text.data(), qint64(text.size())) == qint64(text.size()) &&
                    file.flush();
    file.close();
    if (!ok || file.error() != QFileDevice::NoError) {
        file.remove();
        return Failed;
    }
    writtenName = name;
    writtenPath = path.toStdString();
    return Written;
}
