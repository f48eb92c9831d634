#include "core/access_entry.h"

namespace kvn {

namespace {

constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kGenericExecute = 0x20000000u;
constexpr uint32_t kGenericAll = 0x10000000u;

constexpr uint8_t kWorldAuthority = 1;
constexpr uint8_t kNtAuthority = 5;
constexpr uint32_t kAuthenticatedUsersRid = 11;
constexpr uint32_t kBuiltinDomainRid = 32;
constexpr uint32_t kPowerUsersRid = 547;

}  // namespace

// The flags are joined by OR, so read and write together give 0xC0000000; with no flag set the
// mask is 0.
uint32_t genericAccessMask(AccessRights rights) {
    uint32_t mask = 0;
    if (rights.read) mask |= kGenericRead;
    if (rights.write) mask |= kGenericWrite;
    if (rights.execute) mask |= kGenericExecute;
    if (rights.all) mask |= kGenericAll;
    return mask;
}

std::optional<WellKnownSid> trusteeSid(int kind) {
    switch (kind) {
    case kTrusteeKindAccount:
        return std::nullopt;
    case 1:
        return WellKnownSid{kNtAuthority, {kAuthenticatedUsersRid}};
    case 5:
        // The power users live in the built-in domain; authority 2 with 547
        // alone names no account at all.
        return WellKnownSid{kNtAuthority, {kBuiltinDomainRid, kPowerUsersRid}};
    // Unlisted kinds end here too: 0, 2 and 7 all yield S-1-1-0, so a new kind needs its own case
    // above.
    default:
        return WellKnownSid{kWorldAuthority, {0}};
    }
}

}  // namespace kvn
