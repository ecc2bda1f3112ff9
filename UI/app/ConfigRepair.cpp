/*
 * Puts unusable configuration values back to usable ones and collects one entry for each, to be
 * shown to the user. RepairProfile first holds the numbers the user set against a range table,
 * then checks the values that only make sense together: the canvas sides and the two halves of the
 * frame rate. Those later checks build on the range pass, which leaves only positive user values
 * of limited size. RepairGlobal handles folder names, and writes a replacement instead of removing
 * the value. Saving the changed handles is left to the caller.
 */
#include "ConfigRepair.h"

#include "CanvasLimit.h"
#include "KIVApp.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace {

// Both ends of the range are allowed values.
struct NumberRange {
    const char *section;
    const char *key;
    long long min;
    long long max;
};

// What the engine accepts: the canvas within its limit, the output up to
// 16384, 1 to 1000 frames a second, 8 to 192 kHz.
const NumberRange PROFILE_NUMBERS[] = {
    {"Video", "BaseCX", 1, CanvasLimit::MaxSide},
    {"Video", "BaseCY", 1, CanvasLimit::MaxSide},
    {"Video", "OutputCX", 1, 16384},   {"Video", "OutputCY", 1, 16384},
    {"Video", "FPSType", 0, 3},        {"Video", "FPSInt", 1, 1000},
    {"Video", "FPSNum", 1, 1000000},   {"Video", "FPSDen", 1, 1000000},
    {"Audio", "SampleRate", 8000, 192000},
};

const size_t MAX_FOLDER_NAME = 255;

// The whole trimmed text must be a decimal integer: "60" is read, while "60fps", "59.94", an empty
// text or a number too large for long long gives false.
bool ReadNumber(config_t *config, const char *section, const char *key, long long &value)
{
    bool ok = false;
    value = QString::fromUtf8(config_get_string(config, section, key)).trimmed().toLongLong(&ok);
    return ok;
}

QString Entry(config_t *config, const char *section, const char *key)
{
    const char *value = config_get_string(config, section, key);
    return QString("%1/%2=%3").arg(section, key, QString::fromUtf8(value ? value : "").left(40));
}

void Reset(config_t *config, const char *section, const char *key, QStringList &repaired)
{
    // The entry is built before the value is removed, because afterwards the lookup would no
    // longer give the bad text.
    const QString entry = Entry(config, section, key);
    blog(LOG_WARNING, "Configuration value %s unusable, its default is used",
         entry.toUtf8().constData());
    repaired << entry;
    config_remove_value(config, section, key);
}

// The fraction's rate must lie in the engine's range too.
void RepairFraction(config_t *profile, QStringList &repaired)
{
    long long num = 0, den = 0;
    // With neither half set by the user both defaults apply, and there is nothing to repair.
    if (!config_has_user_value(profile, "Video", "FPSNum") &&
        !config_has_user_value(profile, "Video", "FPSDen"))
        return;
    if (!ReadNumber(profile, "Video", "FPSNum", num) || !ReadNumber(profile, "Video", "FPSDen", den))
        return;
    // Compares without dividing, so no rounding is involved: 30000/1001 passes, as 30000 lies
    // between 1001 and 1001000. 1/2 is below one frame a second, so both halves go back to their
    // defaults.
    if (num >= den && num <= den * 1000)
        return;
    Reset(profile, "Video", "FPSNum", repaired);
    Reset(profile, "Video", "FPSDen", repaired);
}

// Sides that each fit may still make too many pixels: the canvas goes back
// to its default as a whole.
void RepairCanvas(config_t *profile, QStringList &repaired)
{
    long long cx = 0, cy = 0;
    if (!config_has_user_value(profile, "Video", "BaseCX") ||
        !config_has_user_value(profile, "Video", "BaseCY") ||
        !ReadNumber(profile, "Video", "BaseCX", cx) || !ReadNumber(profile, "Video", "BaseCY", cy))
        return;
    // The range pass has already removed negative sides, so the casts keep the values. 4096 x 4096
    // passes the ranges but has 16777216 pixels, so both sides are reset here.
    if (CanvasLimit::Fits(uint64_t(cx), uint64_t(cy)))
        return;
    Reset(profile, "Video", "BaseCX", repaired);
    Reset(profile, "Video", "BaseCY", repaired);
}

// Accepts just a single path component: a slash, "." or ".." would lead to another folder. The
// length counts bytes, not characters.
bool UsableFolderName(const char *name)
{
    const size_t length = name ? strlen(name) : 0;
    return length > 0 && length <= MAX_FOLDER_NAME && !strchr(name, '/') &&
           strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// A rate is a pair: when one half is unusable the other goes back to its
// default too, so that no half meets the other's default (1 / 4294967295
// would otherwise become 1 frame a second).
void RepairRatePair(config_t *profile, bool hadNum, bool hadDen, QStringList &repaired)
{
    const bool hasNum = config_has_user_value(profile, "Video", "FPSNum");
    const bool hasDen = config_has_user_value(profile, "Video", "FPSDen");
    // A half that was set before the range pass and is gone now was unusable, so its partner goes
    // too. A half the user never set leaves the partner in place, and RepairFraction judges that
    // one together with the default.
    if (hasNum && hadDen && !hasDen)
        Reset(profile, "Video", "FPSNum", repaired);
    if (hasDen && hadNum && !hasNum)
        Reset(profile, "Video", "FPSDen", repaired);
}

void RepairFolder(config_t *global, const char *folderKey, const char *nameKey,
                  const char *untitled, QStringList &repaired)
{
    if (UsableFolderName(config_get_string(global, "Basic", folderKey)))
        return;
    const QString entry = Entry(global, "Basic", folderKey);
    blog(LOG_WARNING, "Configuration value %s unusable, '%s' is used", entry.toUtf8().constData(),
         untitled);
    repaired << entry;
    // The folder and its display name change together, so that the name shown belongs to the
    // folder used.
    config_set_string(global, "Basic", folderKey, untitled);
    config_set_string(global, "Basic", nameKey, untitled);
}

} // namespace

QStringList ConfigRepair::RepairProfile(config_t *profile)
{
    QStringList repaired;
    // Must be noted before the loop, since Reset removes values and RepairRatePair could no longer
    // tell a removed half from one never set.
    const bool hadNum = config_has_user_value(profile, "Video", "FPSNum");
    const bool hadDen = config_has_user_value(profile, "Video", "FPSDen");
    for (const NumberRange &number : PROFILE_NUMBERS) {
        // Defaults are not checked; only a value the user's file holds can be removed.
        if (!config_has_user_value(profile, number.section, number.key))
            continue;
        long long value = 0;
        if (!ReadNumber(profile, number.section, number.key, value) || value < number.min ||
            value > number.max)
            Reset(profile, number.section, number.key, repaired);
    }
    RepairCanvas(profile, repaired);
    RepairRatePair(profile, hadNum, hadDen, repaired);
    RepairFraction(profile, repaired);
    return repaired;
}

QStringList ConfigRepair::RepairGlobal(config_t *global, const char *untitled)
{
    QStringList repaired;
    RepairFolder(global, "ProfileDir", "Profile", untitled, repaired);
    RepairFolder(global, "SceneCollectionFile", "SceneCollection", untitled, repaired);
    return repaired;
}

QString ConfigRepair::KeepAside(const QString &path)
{
    if (!QFileInfo::exists(path))
        return QString();
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
    const QString aside = path + ".unreadable-" + stamp;
    // The stamp counts whole seconds and the rename does not overwrite, so a name already taken
    // makes it fail. The caller gets the same empty text as for an absent file; only the log tells
    // the two apart.
    if (!QDir().rename(path, aside)) {
        blog(LOG_WARNING, "File '%s' could not be read nor kept aside", path.toUtf8().constData());
        return QString();
    }
    blog(LOG_WARNING, "File '%s' could not be read; kept as '%s'", path.toUtf8().constData(),
         aside.toUtf8().constData());
    return QString::fromUtf8("%1 \u2192 %2").arg(path, aside);
}

QString ConfigRepair::Message(const QStringList &repaired)
{
    return LookupQText("Basic.ConfigRepaired.Text").arg(repaired.join("\n"));
}
