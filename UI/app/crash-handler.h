#pragma once

#include <string>

#include <kiv.h>

class QWidget;
class KIVCrashReport;

// Writes a crash log into `folder` when the process dies of a fatal signal
// (segmentation fault, abort, bus error, arithmetic fault, illegal
// instruction), then lets the signal end the process as usual.
void InstallCrashHandler(const std::string &folder);

// The newest crash log in `folder` that the user has not been offered yet
// (General/LastCrashLogOffered of `config`); empty when there is none.
std::string FindPendingCrashLog(config_t *config, const std::string &folder);

// The crash window for the pending log, or null when there is none; the log
// counts as offered afterwards and becomes the last crash log of this run.
// Its second button closes it and lets the start go on.
KIVCrashReport *CreatePendingCrashReport(QWidget *parent, config_t *config,
                                         const std::string &folder);
