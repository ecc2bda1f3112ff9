/*
 * Writes a log when a fatal signal ends the process and offers that log at a later start.
 * InstallCrashHandler fills two static buffers and registers HandleFatalSignal, which uses only
 * those buffers and its own stack. On a later run CreatePendingCrashReport asks
 * FindPendingCrashLog for a log not yet offered, so both sides must be given the same folder.
 */
#include "crash-handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include "KIVCrashReport.h"
#include "log-file.h"

namespace {

const int fatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// Everything the handler needs is prepared beforehand: it may only make
// async-signal-safe calls.
char crashLogPath[4096];
char crashLogHeader[4096];

const char *SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
    }
}

// write may accept only part of the text, so the loop goes on from where it stopped. An error ends
// it, leaving a shorter log rather than a handler that never finishes.
void WriteText(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t written = write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= size_t(written);
    }
}

void HandleFatalSignal(int sig)
{
    int fd = open(crashLogPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        WriteText(fd, crashLogHeader);
        WriteText(fd, "Unhandled signal: ");
        WriteText(fd, SignalName(sig));
        WriteText(fd, "\n\nStack:\n");
        void *frames[64];
        int count = backtrace(frames, 64);
        // Writes straight to the descriptor; backtrace_symbols would allocate memory, which may
        // not work after a crash in the allocator.
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    // The handler was installed to run once: the signal now ends the process.
    raise(sig);
}

} // namespace

// The file name and the header are fixed here, not at the crash, so currentLogFile must already be
// set. The file itself is created only by the handler, so a run without a crash leaves none.
void InstallCrashHandler(const std::string &folder)
{
    QDir().mkpath(QString::fromStdString(folder));
    std::string path = folder + "/" + CurrentDateTimeString() + ".txt";
    std::string header = "KIV Studio crash log\nLog file: " + currentLogFile + "\n\n";
    snprintf(crashLogPath, sizeof(crashLogPath), "%s", path.c_str());
    snprintf(crashLogHeader, sizeof(crashLogHeader), "%s", header.c_str());

    // The first call may load libgcc, which must not happen inside the handler.
    void *frame;
    backtrace(&frame, 1);

    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = HandleFatalSignal;
    // SA_RESETHAND restores the default action on entry, so the raise at the handler's end, or a
    // second fault of the same kind inside it, ends the process instead of looping. SA_NODEFER
    // leaves the signal unblocked, so that raise takes effect at once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int sig : fatalSignals)
        sigaction(sig, &action, nullptr);
}

std::string FindPendingCrashLog(config_t *config, const std::string &folder)
{
    QDir dir(QString::fromStdString(folder));
    QStringList logs = dir.entryList({"*.txt"}, QDir::Files, QDir::Name);
    if (logs.isEmpty())
        return std::string();

    // Names stand in for times: with "b.txt" recorded as offered, "a.txt" and "b.txt" yield
    // nothing, while "c.txt" is returned.
    QString newest = logs.last();
    const char *offered = config_get_string(config, "General", "LastCrashLogOffered");
    if (offered && newest <= QString::fromUtf8(offered))
        return std::string();
    return dir.filePath(newest).toStdString();
}

KIVCrashReport *CreatePendingCrashReport(QWidget *parent, config_t *config,
                                         const std::string &folder)
{
    std::string path = FindPendingCrashLog(config, folder);
    if (path.empty())
        return nullptr;

    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        blog(LOG_WARNING, "Could not read crash log '%s'", path.c_str());
        return nullptr;
    }
    // At most the first 1 MiB is read, which bounds what the window has to show.
    QByteArray text = file.read(1024 * 1024);

    QString name = QFileInfo(file).fileName();
    // Recorded and saved before the window exists, so the same log is not offered twice even if
    // this run ends early. A log that could not be opened returned above without being recorded
    // and is tried again next time.
    config_set_string(config, "General", "LastCrashLogOffered", name.toUtf8().constData());
    config_save_safe(config, "tmp", nullptr);
    lastCrashLogFile = name.toStdString();

    // Offered at start-up: closing it must let the start go on.
    auto *report = new KIVCrashReport(parent, text.constData());
    report->ContinueStartOnClose();
    return report;
}
