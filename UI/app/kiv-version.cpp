/*
 * Returns the version macros as bare and as display text.
 */
#include "kiv-version.h"

const char *KIVVersionString()
{
    return KIV_VERSION;
}

std::string KIVFullVersionString()
{
    return std::string(KIV_VERSION) + " (" + KIV_VERSION_PLATFORM ")";
}
