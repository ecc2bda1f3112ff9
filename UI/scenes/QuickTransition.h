#pragma once

#include <QPointer>
#include <QPushButton>

#include <memory>

#include "kiv-holders.hpp"

// A quick-transition preset of the main window: a transition of the
// transition list, a duration and a fade-to-black flag, with its own id and
// hotkey. The record keeps its transition's "rename" signal connected so the
// hotkey's description follows the transition's name.
struct QuickTransition {
    QuickTransition(kiv_source_t *transition, int duration, int id, bool fadeToBlack);
    // The rename connection points at this record: it stays where it was made.
    QuickTransition(const QuickTransition &) = delete;
    QuickTransition &operator=(const QuickTransition &) = delete;

    // Its button in the studio-mode panel, which owns it; none outside studio mode.
    QPointer<QPushButton> button;
    KIVSource source;
    kiv_hotkey_id hotkey = KIV_INVALID_HOTKEY_ID;
    int duration = 0;
    int id = 0;
    bool fadeToBlack = false;
    std::shared_ptr<KIVSignal> renamedSignal;

    static void SourceRenamed(void *data, calldata_t *params);
};
