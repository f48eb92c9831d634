// Host stand-in: the config table, never reached by the reading loop.
#pragma once

#include <cstdint>

int32_t getConfigInt(int id);
