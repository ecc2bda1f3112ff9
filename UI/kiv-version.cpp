/*
 * Hands out the version literal, which callers must not free.
 */
#include "kiv-version.h"

const char *KIVVersionString()
{
    return KIV_VERSION;
}
