#pragma once

class KIVApp;

// The interrupt (SIGINT) asks for the main window to be closed. The handler
// only writes a byte to a pipe; the main thread reads it and closes the main
// window when one exists (before the login has opened it, nothing happens).
void ctrlc_handler(int);

// Creates the pipe and installs ctrlc_handler; call before any thread exists.
void InstallInterruptHandler();
// Starts reading the pipe on the application's main thread.
void WatchInterrupts(KIVApp &program);
