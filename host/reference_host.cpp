// PLACEHOLDER (owned by the reference-host work).
#include "reference_host.h"
