#pragma once

#include <QString>

class HotkeyItemWid;

// One hotkey row of the basic settings dialog and the engine names of the
// two hotkeys (start and stop) that share its combination.
struct HotkeyRowEntry {
    HotkeyItemWid *row = nullptr; // owned by the dialog's form
    QString startName;
    QString stopName;
};
