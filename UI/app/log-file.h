#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include <kiv.h>

// Names of this run's log, of the previous run's log and of the last crash log
// (nothing sets the last one on this platform).
extern std::string currentLogFile;
extern std::string lastLogFile;
extern std::string lastCrashLogFile;

// The engine's own handler, saved before anything is logged; every message is
// also handed to it.
extern log_handler_t def_log_handler;

// Writes messages of info level or more severe (debug too with --verbose) to
// the stream given as `param` (a std::fstream), folding near-identical runs of
// one call site. Callable from any thread.
void log_to_file_handler(int log_level, const char *format, va_list args, void *param);
void write_log_file_line(std::fstream &logFile, const char *prefix, const char *line);

// Deletes the oldest date-named file of the folder (relative to the user
// configuration folder) when it holds more than General/MaxLogs of them.
void prune_oldest_file(const char *location);
void prune_oldest_file(const char *location, unsigned maxLogs);

// A sortable number for a name like "2026-12-13 19-00-05.txt", 0 for any other.
uint64_t log_name_to_number(const char *name);

std::string CurrentTimeString();
std::string CurrentDateTimeString();

// Finds the previous log, names this run's log, opens `logFile` on it and
// installs the handler. Returns false (after one console error) when the file
// could not be opened; the run goes on without a file.
bool create_log_file(std::fstream &logFile);

// Forgets the repetition state (a new run, or a test).
void reset_log_repetition_state();

// "riravarar/profiler_data/<log name without its extension>.csv.gz", or an
// empty text when the log name is empty or has no ".".
std::string profiler_dump_relative_path(const std::string &logName);
