#pragma once

#include <qt5keychain/keychain.h>

// Runs a credential-store job to its end inside a local event loop. A store
// that does not answer in time counts as unreachable (OtherError).
QKeychain::Error RunKeychainJob(QKeychain::Job &job);
