// What an added access-control entry grants and to whom: the generic rights
// of the four Java flags, and the trustees named by a kind number.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kvn {

struct AccessRights {
    bool read = false;
    bool write = false;
    bool execute = false;
    bool all = false;
};

// GENERIC_READ, GENERIC_WRITE, GENERIC_EXECUTE and GENERIC_ALL of the flags set.
uint32_t genericAccessMask(AccessRights rights);

// A SID given by its identifier authority and sub-authorities.
struct WellKnownSid {
    uint8_t authority = 0;
    std::vector<uint32_t> subAuthorities;
    bool operator==(const WellKnownSid& other) const {
        return authority == other.authority && subAuthorities == other.subAuthorities;
    }
};

// The trustee kind that names an account by the caller's text instead of a
// well-known SID.
constexpr int kTrusteeKindAccount = 3;

// The well-known trustee of a kind: 1 the authenticated users (S-1-5-11),
// 5 the power users (S-1-5-32-547), any other the world (S-1-1-0); none for
// kTrusteeKindAccount.
std::optional<WellKnownSid> trusteeSid(int kind);

}  // namespace kvn
