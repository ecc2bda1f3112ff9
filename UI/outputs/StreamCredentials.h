#pragma once

#include <QString>

#include "kiv-defs.h"

// The stream key and a custom server's password of one profile, kept in the
// operating system's credential store instead of the profile's "service.json".
class StreamCredentials {
public:
    // The secret names inside a service's settings that live in the store.
    static const char *const SecretNames[2];

    // Stores the value for the profile folder; an empty value removes the
    // entry. False when the store refused or cannot be reached.
    static bool store(const QString &profileDir, const char *name, const QString &value);
    // The stored value; empty when there is none or the store cannot be reached.
    static QString read(const QString &profileDir, const char *name);
    static bool erase(const QString &profileDir, const char *name);

    // A secret written in the settings with a value. An empty value is what
    // the file keeps in place of a stored secret, not a value of its own.
    static bool hasPlainSecret(kiv_data_t *settings, const char *name);

    // After a service file was saved with the settings `written`, removes
    // from its backup ("<path>.bak", the file it replaced) the secrets it
    // holds in clear that `written` leaves to the store; a backup that cannot
    // be written again is removed.
    static void dropFromBackup(const char *servicePath, kiv_data_t *written);

    // Service name of the entries; tests use a name of their own.
    static void setServiceName(const QString &name);
};
