#pragma once

#include <QString>

#include "util/config-file.h"

// What the activity and quality dialog needs of the main window: the profile's
// configuration and files, and the reloads that follow a new target or preset.
class ZQActivityHost {
public:
    virtual ~ZQActivityHost() = default;

    // The profile's "basic.ini"; never null while the dialog exists.
    virtual config_t *profileConfig() = 0;
    // The application's "global.ini"; may be null.
    virtual config_t *globalConfig() = 0;
    // Full path of a file in the current profile's folder; empty when it
    // cannot be formed.
    virtual QString profileFilePath(const QString &fileName) = 0;

    // Reads "service.json" (with the stream key from the credential store).
    virtual void loadService() = 0;
    virtual void resetOutputs() = 0;
    virtual void resetVideo() = 0;
    virtual void saveProject() = 0;
};
