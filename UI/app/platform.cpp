/*
 * Answers the application's questions to the desktop: where data files and videos live, which
 * locales suit the user, and whether a window stays on top. Data lookup tries the working folder
 * first and then the program's own folder. Locale choice is a chain in which the system's language
 * tags are read and then matched against the available codes. The bundle, vertical sync and dock
 * functions have no effect beyond a fixed answer or a debug message.
 */
#include "platform.h"

#include "locale-texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QWidget>

#include <kiv.h>

#include <cstdlib>
#include <unistd.h>

void InstallNSApplicationSubclass()
{
}

bool InitApplicationBundle()
{
    return true;
}

bool isInBundle()
{
    return false;
}

namespace {

// The folder of the running program, whatever the working folder.
QString ExecutableFolder()
{
    // Qt knows the program folder only once the application object exists; before that the /proc
    // link is resolved instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo("/proc/self/exe").canonicalFilePath()).path();
}

} // namespace

bool GetDataFilePath(const char *data, std::string &output)
{
    // The data folder beside the working folder, else the one beside the
    // program's folder (a program started from anywhere else).
    const std::string folder = "../data/kiv-studio/";
    const QString programFolder = ExecutableFolder();
    const bool besideWorkingFolder = QFileInfo(QString::fromStdString(folder)).isDir();
    // The data folder's existence decides, not the file's, so a file missing beside the working
    // folder is not looked for elsewhere. A program in /opt/kiv/bin may yield
    // "/opt/kiv/bin/../data/kiv-studio/" plus the name.
    output = besideWorkingFolder || programFolder.isEmpty()
                 ? folder + data
                 : (programFolder + "/").toStdString() + folder + data;
    return access(output.c_str(), R_OK) == 0;
}

std::string GetDefaultVideoSavePath()
{
    // A fresh account has no videos folder yet; the recording path check
    // refuses a folder that does not exist.
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // mkpath also succeeds when the folder already exists.
    if (!videos.isEmpty() && QDir().mkpath(videos) && QFileInfo(videos).isDir())
        return videos.toStdString();
    const char *home = getenv("HOME");
    return home ? home : "";
}

std::vector<std::string> GetSystemPreferredLanguages()
{
    std::vector<std::string> languages;
    for (const QString &tag : QLocale::system().uiLanguages())
        languages.push_back(tag.toStdString());
    return languages;
}

std::vector<std::string>
MatchPreferredLocales(const std::vector<std::string> &languages,
                      const std::vector<std::pair<std::string, std::string>> &locales)
{
    std::vector<std::string> result;
    for (const std::string &tag : languages) {
        const std::string *match = nullptr;
        for (const auto &entry : locales) {
            if (tag.compare(0, entry.first.size(), entry.first) == 0) {
                // Points into `locales`, which outlives the loop, so no copy is needed.
                match = &entry.first;
                break;
            }
        }
        if (!match) {
            for (const auto &entry : locales) {
                // With "de-DE" listed, the tag "de-AT" has no prefix match but shares "de", so it
                // gets "de-DE". Among several such codes the earliest in `locales` wins.
                if (tag.size() >= 2 && entry.first.compare(0, 2, tag, 0, 2) == 0) {
                    match = &entry.first;
                    break;
                }
            }
        }
        if (!match)
            continue;
        bool known = false;
        for (const std::string &code : result)
            known = known || code == *match;
        // Tags "en-US" and "en-GB" that both lead to "en-US" add it once, at the better rank.
        if (!known)
            result.push_back(*match);
    }
    return result;
}

std::vector<std::string> GetPreferredLocales()
{
    return MatchPreferredLocales(GetSystemPreferredLanguages(), GetLocaleNames());
}

bool IsAlwaysOnTop(QWidget *window)
{
    return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void SetAlwaysOnTop(QWidget *window, bool enable)
{
    // Starting from the current flags keeps all the others as they are.
    Qt::WindowFlags flags = window->windowFlags();
    if (enable)
        flags |= Qt::WindowStaysOnTopHint;
    else
        flags &= ~Qt::WindowStaysOnTopHint;
    window->setWindowFlags(flags);
    // Changing the flags hides the window.
    window->show();
}

void EnableOSXVSync(bool enable)
{
    blog(LOG_DEBUG, "Vertical sync switch (%s) has no effect on this platform",
         enable ? "on" : "off");
}

void EnableOSXDockIcon(bool show)
{
    blog(LOG_DEBUG, "Dock icon switch (%s) has no effect on this platform", show ? "on" : "off");
}
