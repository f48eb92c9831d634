// The system's handle list as SystemExtendedHandleInformation (class 64 of
// NtQuerySystemInformation) lays it out on 64-bit Windows: a count and a
// reserved word, then records of 40 bytes with full-width process ids and
// handle values. The older class 16 holds both in 16 bits, so a process whose
// id passes 65535 would never be found and a handle above 0xFFFF would name
// another one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvn {

inline constexpr std::size_t kHandleListHeaderSize = 16;
inline constexpr std::size_t kHandleRecordSize = 40;

struct HandleRecord {
    std::uint64_t handleValue;
};

// The records of processId, in list order. Handle values that a Java int
// cannot carry (above 0x7FFFFFFF) are skipped: a negative value handed back
// would be widened to a pseudo-handle. A count that claims more records than
// the bytes hold is cut to the records that are there.
std::vector<HandleRecord> handlesOfProcess(const unsigned char* list, std::size_t size, std::uint64_t processId);

}  // namespace kvn
