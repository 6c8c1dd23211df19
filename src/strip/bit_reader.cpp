#include "strip/bit_reader.h"
