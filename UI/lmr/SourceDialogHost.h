#pragma once

#include <kiv-defs.h>

// What a source set-up dialog needs of the window that opens it: the scene
// that new sources go into and that live edits require.
class SourceDialogHost {
public:
    virtual ~SourceDialogHost() = default;

    // The current scene with one reference for the caller, or null.
    virtual kiv_scene_t *sourceDialogCurrentScene() = 0;
};
