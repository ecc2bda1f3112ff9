#pragma once

#include <kiv-defs.h>

// What a source set-up dialog needs of the window that opens it: the scene
// that new sources go into and that live edits require, and the region
// selection that the monitor dialog hands over to.
class SourceDialogHost {
public:
    virtual ~SourceDialogHost() = default;

    // The current scene with one reference for the caller, or null.
    virtual kiv_scene_t *sourceDialogCurrentScene() = 0;

    // Runs the full-screen region selection for the source (null: a new
    // region source) and returns when it has ended.
    virtual void sourceDialogSelectRegion(kiv_source_t *source) { (void)source; }

    // Asks for the scene collection to be saved.
    virtual void sourceDialogSaveProject() {}
};
