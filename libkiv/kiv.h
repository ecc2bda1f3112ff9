/* The engine's whole C interface. */
#pragma once

#include "kiv-defs.h"
#include "util/bmem.h"
#include "util/base.h"
#include "callback/calldata.h"
#include "callback/signal.h"
#include "callback/proc.h"
#include "kiv-data.h"
