/*
 * Writes the engine's log messages to a date-named file and looks after the folder of such files.
 * create_log_file notes the previous log, opens a new one, prunes the folder and installs
 * log_to_file_handler, which from then on receives each message. The handler passes messages to
 * the default handler, drops long runs of near-identical ones and stamps each line with the time.
 * File age is judged by the number log_name_to_number reads from the name, not by file system
 * times.
 */
#include "log-file.h"

#include "BPtr.h"
#include "KIVApp.h"
#include "command-line.h"
#include "config-paths.h"
#include "file-names.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

// The first two are bare file names without a folder; create_log_file sets them.
std::string currentLogFile;
std::string lastLogFile;
std::string lastCrashLogFile;

// Receives each message before any filtering; while null, messages go to the file alone.
log_handler_t def_log_handler = nullptr;

namespace {

constexpr int kMaxRepeated = 30;
constexpr int kChecksumTolerance = 765;

// The repetition state and every write to the file share this one lock, so the
// lines of two messages never interleave and the state always matches the file.
std::mutex logMutex;
// Compared by address and never read through, so it identifies the format string of the last
// message, not its text.
const char *lastFormat = nullptr;
int lastChecksum = 0;
int repeatCount = 0;

// Local time of day with milliseconds, into `buf`.
void FormatCurrentTime(char *buf, size_t size)
{
    using namespace std::chrono;
    auto now = system_clock::now();
    time_t seconds = system_clock::to_time_t(now);
    // Taken from the same instant as the seconds, so the two parts cannot disagree.
    unsigned ms = unsigned(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);

    struct tm local;
    localtime_r(&seconds, &local);
    size_t written = strftime(buf, size, "%X", &local);
    // The suffix, such as ".045", needs four characters and a terminator.
    if (written > 0 && size - written > 5)
        snprintf(buf + written, size - written, ".%03u", ms);
}

int Checksum(const char *text)
{
    // A plain sum of signed characters: cheap but blind to order, so "ab" and "ba" both give 195.
    // It only has to tell whether two messages of one format are close.
    int sum = 0;
    for (const char *c = text; *c; c++)
        sum += static_cast<signed char>(*c);
    return sum;
}

// Returns false when the message is a repetition beyond the ones written.
bool PassRepetitionFilter(std::fstream &logFile, const char *format, int checksum)
{
    // A repetition has the same format and a sum less than 765 away, so changed numbers in a text
    // still count as one. lastChecksum stays that of the first message of the run.
    if (format == lastFormat && std::abs(checksum - lastChecksum) < kChecksumTolerance) {
        // The first message of a run is written below and not counted. The next 30 see n from 0 to
        // 29 and are written; from n = 30 on they are dropped.
        int n = repeatCount++;
        return n < kMaxRepeated;
    }

    // Reports the dropped lines once a different message arrives: 35 repetitions mean 30 written
    // and 5 reported here.
    if (repeatCount > kMaxRepeated) {
        char time[80];
        FormatCurrentTime(time, sizeof(time));
        logFile << time << ": Last log entry repeated for " << (repeatCount - kMaxRepeated)
                << " more lines" << std::endl;
    }
    lastFormat = format;
    lastChecksum = checksum;
    repeatCount = 0;
    return true;
}

} // namespace

// Flushed line by line: a crash inside a long message loses none of the lines before it.
void write_log_file_line(std::fstream &logFile, const char *prefix, const char *line)
{
    logFile << prefix << line << "\n";
    logFile.flush();
}

void log_to_file_handler(int log_level, const char *format, va_list args, void *param)
{
    std::fstream &logFile = *static_cast<std::fstream *>(param);
    char str[4096];

    va_list argsCopy;
    // vsnprintf uses up args, so the default handler needs its own copy.
    va_copy(argsCopy, args);
    vsnprintf(str, 4095, format, args);
    if (def_log_handler)
        def_log_handler(log_level, format, argsCopy, nullptr);
    va_end(argsCopy);

    // The console has every level; the file has debug lines only when asked for.
    if (log_level > LOG_INFO && !log_verbose)
        return;

    int checksum = Checksum(str);

    std::lock_guard<std::mutex> lock(logMutex);
    // With unfiltered_log set the filter is not run and its state stays as it was.
    if (!unfiltered_log && !PassRepetitionFilter(logFile, format, checksum))
        return;

    char prefix[88];
    // The time may use 80 bytes; the rest of the buffer leaves room for the ": " added next.
    FormatCurrentTime(prefix, 80);
    strcat(prefix, ": ");

    // Splits the text so that each line carries the same time: "a\r\nb" becomes two lines, "a" and
    // "b". A text ending in a newline also gives a last line with only the prefix.
    char *line = str;
    while (true) {
        char *end = strchr(line, '\n');
        if (!end) {
            write_log_file_line(logFile, prefix, line);
            break;
        }
        *end = '\0';
        // The first test keeps an empty first line from reading before the buffer.
        if (end > line && end[-1] == '\r')
            end[-1] = '\0';
        write_log_file_line(logFile, prefix, line);
        line = end + 1;
    }
}

// After this the next message counts as new, even if it equals the last one.
void reset_log_repetition_state()
{
    std::lock_guard<std::mutex> lock(logMutex);
    lastFormat = nullptr;
    lastChecksum = 0;
    repeatCount = 0;
}

// Joins the six number groups of a date and time name: "1-2-3 4-5-6.txt" gives 123456. What
// follows the sixth group is not checked, so the extension does not matter. Comparing results by
// age needs zero-padded names of equal width. 0 means the name has another form.
uint64_t log_name_to_number(const char *name)
{
    static const enum base_token_type expected[] = {
        BASETOKEN_DIGIT, BASETOKEN_OTHER, BASETOKEN_DIGIT, BASETOKEN_OTHER,
        BASETOKEN_DIGIT, BASETOKEN_DIGIT, BASETOKEN_OTHER, BASETOKEN_DIGIT,
        BASETOKEN_OTHER, BASETOKEN_DIGIT,
    };

    struct lexer lex;
    lexer_init(&lex);
    lexer_start(&lex, name);

    std::string digits;
    bool valid = true;
    for (enum base_token_type type : expected) {
        struct base_token token;
        if (!lexer_getbasetoken(&lex, &token, IGNORE_WHITESPACE) || token.type != type) {
            valid = false;
            break;
        }
        if (type == BASETOKEN_OTHER) {
            if (strref_cmp(&token.text, "-") != 0) {
                valid = false;
                break;
            }
        } else {
            digits.append(token.text.array, token.text.len);
        }
    }
    // Failures leave the loop by break, so the lexer is freed on each path.
    lexer_free(&lex);

    return valid ? strtoull(digits.c_str(), nullptr, 10) : 0;
}

std::string CurrentTimeString()
{
    char buf[80];
    FormatCurrentTime(buf, sizeof(buf));
    return buf;
}

std::string CurrentDateTimeString()
{
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char buf[80];
    strftime(buf, sizeof(buf), "%Y-%m-%d, %X", &local);
    return buf;
}

namespace {

// Calls `visit` with each plain, non-hidden file name of the folder.
template<typename Visit> bool ListDateNamedFiles(const char *folder, Visit visit)
{
    QDir dir(QString::fromUtf8(folder));
    if (!dir.exists())
        return false;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        std::string name = entry.fileName().toStdString();
        if (name.empty() || name[0] == '.')
            continue;
        uint64_t number = log_name_to_number(name.c_str());
        // Files with other names are skipped, so they are neither counted nor deleted by the
        // pruning.
        if (number > 0)
            visit(name, number);
    }
    return true;
}

// Returns the name with the highest number, or an empty string when there is none.
std::string FindLastLog()
{
    BPtr<char> folder = GetConfigPathPtr("riravarar/logs");
    std::string newest;
    uint64_t newestNumber = 0;
    if (folder) {
        ListDateNamedFiles(folder, [&](const std::string &name, uint64_t number) {
            if (number > newestNumber) {
                newestNumber = number;
                newest = name;
            }
        });
    }
    return newest;
}

} // namespace

void prune_oldest_file(const char *location, unsigned maxLogs)
{
    BPtr<char> folder = GetConfigPathPtr(location);
    if (!folder)
        return;

    std::string oldest;
    uint64_t oldestNumber = 0;
    unsigned count = 0;
    ListDateNamedFiles(folder, [&](const std::string &name, uint64_t number) {
        count++;
        // 0 can mean "none yet" because visit only receives numbers above 0.
        if (oldestNumber == 0 || number < oldestNumber) {
            oldestNumber = number;
            oldest = name;
        }
    });

    // Removes at most one file per call: with a limit of 10, 11 files become 10, but 15 become 14.
    if (count > maxLogs) {
        std::string path = std::string(folder.Get()) + "/" + oldest;
        os_unlink(path.c_str());
    }
}

void prune_oldest_file(const char *location)
{
    // Without the application's configuration the documented default applies.
    KIVApp *app = App();
    config_t *global = app ? app->GlobalConfig() : nullptr;
    unsigned maxLogs = global ? unsigned(config_get_uint(global, "General", "MaxLogs")) : 10;
    prune_oldest_file(location, maxLogs);
}

bool create_log_file(std::fstream &logFile)
{
    // Must come before the new file is created, or that file would be found as the last log.
    lastLogFile = FindLastLog();
    currentLogFile = GenerateTimeDateFilename("txt");

    std::string relative = "riravarar/logs/" + currentLogFile;
    BPtr<char> path = GetConfigPathPtr(relative.c_str());
    if (path)
        logFile.open(path.Get(), std::ios_base::in | std::ios_base::out | std::ios_base::trunc);

    if (!logFile.is_open()) {
        blog(LOG_ERROR, "Failed to open log file");
        return false;
    }

    // Runs after the new file exists, so the current log counts towards the limit.
    prune_oldest_file("riravarar/logs");
    // The handler keeps this pointer, so the stream must outlive its time as log handler.
    base_set_log_handler(log_to_file_handler, &logFile);
    return true;
}

std::string profiler_dump_relative_path(const std::string &logName)
{
    // Only the last extension is replaced: "a.b.txt" gives "riravarar/profiler_data/a.b.csv.gz". A
    // name without a dot gives an empty path.
    size_t dot = logName.rfind('.');
    if (logName.empty() || dot == std::string::npos)
        return std::string();
    return "riravarar/profiler_data/" + logName.substr(0, dot) + ".csv.gz";
}
