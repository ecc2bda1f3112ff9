#pragma once

#include <QString>

// The operating system's credential store (Secret Service through QtKeychain)
// holding the remembered password and the token of a remembered login. The
// calls wait for the store's answer; each keeps at most one entry per kind.
class ZQCredentialStore {
public:
    enum Kind { Password, Token };

    // Whether a credential store answers at all; when not, *why (if given)
    // receives a text fit for the user.
    static bool isAvailable(QString *why = nullptr);

    // Stores the secret for the user name, replacing the entry of any other
    // name. Returns false when the store refused or is not reachable.
    static bool store(Kind kind, const QString &userName, const QString &secret);
    // The secret kept for the user name; empty when none or unreachable.
    static QString read(Kind kind, const QString &userName);
    // Removes the entry of the kind, whatever user name it belongs to.
    static bool erase(Kind kind);

    // The stream key of one profile (the profile's folder names the entry),
    // kept here instead of in the profile's "service.json". An empty key
    // removes the entry.
    static bool storeStreamKey(const QString &profileDir, const QString &key);
    // The profile's stream key; empty when none or unreachable.
    static QString readStreamKey(const QString &profileDir);

    // Switches the store off, as when none is reachable (tests; a store that
    // is switched off refuses every write and finds nothing).
    static void setEnabled(bool enabled);

    // Service name of the entries; tests use a name of their own.
    static void setServiceName(const QString &name);
    static QString serviceName();
};
