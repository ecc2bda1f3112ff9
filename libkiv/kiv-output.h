#pragma once

#include "kiv-defs.h"
