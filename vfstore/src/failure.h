// The failure type lives in the platform layer, below the core; this name stays for the sources that
// still include it here.
#pragma once

#include "port/failure.h"
