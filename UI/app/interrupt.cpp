/*
 * Turns SIGINT into a normal close of the main window by way of a non-blocking pipe shared by the
 * signal handler and a socket notifier.
 */
#include "interrupt.h"

#include "KIVApp.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int interruptPipe[2] = {-1, -1};
}

void ctrlc_handler(int)
{
    if (interruptPipe[1] >= 0) {
        char byte = 1;
        // write() is async-signal-safe, unlike Qt calls. A full pipe drops the byte harmlessly,
        // since the waiting bytes already wake the reader.
        ssize_t written = write(interruptPipe[1], &byte, 1);
        (void)written;
    }
}

void InstallInterruptHandler()
{
    if (interruptPipe[0] < 0 && pipe(interruptPipe) == 0) {
        fcntl(interruptPipe[0], F_SETFL, O_NONBLOCK);
        fcntl(interruptPipe[1], F_SETFL, O_NONBLOCK);
    }

    struct sigaction action = {};
    action.sa_handler = ctrlc_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

void WatchInterrupts(KIVApp &program)
{
    if (interruptPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read, &program);
    QObject::connect(notifier, &QSocketNotifier::activated, &program, [&program]() {
        char buffer[64];
        // Empties the pipe, so several interrupts become one close and the notifier does not fire
        // again for old bytes.
        while (read(interruptPipe[0], buffer, sizeof(buffer)) > 0) {
        }
        if (KIVMainWindow *window = program.GetMainWindow())
            window->close();
    });
}
