#pragma once

#include <string>
#include <utility>
#include <vector>

class QWidget;

// The few places where the application speaks to the desktop platform itself.

// Nothing to install on this platform; kept so start-up reads the same everywhere.
void InstallNSApplicationSubclass();
bool InitApplicationBundle();
bool isInBundle();

// Writes the full path of a read-only data file ("../data/kiv-studio/" + name)
// and returns whether it is readable. The path is written either way.
bool GetDataFilePath(const char *data, std::string &output);

// The user's videos folder, or the home folder when there is none.
std::string GetDefaultVideoSavePath();

// The system's preferred language tags, best first (e.g. "zh-Hans-CN").
std::vector<std::string> GetSystemPreferredLanguages();
// The available locale codes matching the system's preferred languages, best first.
std::vector<std::string> GetPreferredLocales();
// The matching itself: for each tag the first code that is a prefix of it,
// else the first code sharing its first two characters; no duplicates.
std::vector<std::string>
MatchPreferredLocales(const std::vector<std::string> &languages,
                      const std::vector<std::pair<std::string, std::string>> &locales);

bool IsAlwaysOnTop(QWidget *window);
void SetAlwaysOnTop(QWidget *window, bool enable);

// Vertical sync and the dock icon have no counterpart here; both are logged no-ops.
void EnableOSXVSync(bool enable);
void EnableOSXDockIcon(bool show);
