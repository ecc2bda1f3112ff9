#pragma once

#define KIV_VERSION "1.0.0"

// The application's version text, as shown by --version and in the log.
const char *KIVVersionString();
