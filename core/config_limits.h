// The buffers into which the launcher reads config keys: a longer value is
// cut (and the cut logged), so the DataFile's writer refuses it instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/narrow_text.h"

namespace kvn {

// Characters, terminator included.
constexpr size_t kShortConfigTextCapacity = 2000;  // the program arguments and the splash texts
constexpr size_t kJvmSubdirectoryCapacity = 200;

// The buffer that holds config key id where the launcher reads it: the
// capacities above for their keys, kTextCapacity for every other key it
// reads (ids beyond 10200 count as version-specific option lines); none
// for the payload names, which are read whole, and for ids that it does not
// read.
std::optional<size_t> configValueCapacity(int32_t id);

}  // namespace kvn
