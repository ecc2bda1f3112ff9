/* Front-end interface offered to plug-ins. */
#pragma once

#include <kiv.h>
