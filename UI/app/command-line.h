#pragma once

#include <cstdio>
#include <string>

#include <QStringList>

// Process-wide start-up values, set while the command line is read and read
// by the application object, the main window and the log handler later on.
extern bool portable_mode;
extern bool opt_start_streaming;
extern bool opt_start_recording;
extern bool opt_start_replaybuffer;
extern bool opt_minimize_tray;
extern bool opt_studio_mode;
extern bool opt_always_on_top;
extern bool opt_allow_opengl;
extern std::string opt_starting_collection;
extern std::string opt_starting_profile;
extern std::string opt_starting_scene;
extern bool log_verbose;
extern bool unfiltered_log;
// Set when a changed setting needs a new process; checked after the event loop.
extern bool restart;

// Reads the options after the program path. Returns true when the process is
// to end at once with status 0 ("--help", "--version"); the text has then
// been written to `out`.
bool ParseCommandLine(int argc, char *argv[], FILE *out = stdout);

// Whether one of the portable-mode marker files lies next to the working folder.
bool PortableMarkerPresent();

// Puts every option back to its start value (for tests and restarts in-process).
void ResetCommandLineOptions();

// Starts a new process of the program with the arguments as they stand:
// they go to the program one by one, never through a shell.
bool StartNewInstance(const QString &program, const QStringList &arguments);
