#include "core/dialog_choices.h"

namespace kvn {

namespace {

constexpr uint32_t kUseMainIconHandle = 0x0002;
constexpr uint32_t kCallbackTimer = 0x0800;
constexpr uint32_t kPositionRelativeToWindow = 0x1000;
constexpr int kNotChosen = 1000;

// DSOP_SCOPE_TYPE_*: the target computer alone, or with every domain scope
// (joined, enterprise, external and user-entered, uplevel and downlevel).
constexpr uint32_t kTargetComputer = 0x001;
// Leaves 0x10 and 0x80 out of the ten scope bits, the global catalog and the workgroup.
constexpr uint32_t kAllScopes = 0x36F;
// DSOP_SCOPE_FLAG_DEFAULT_FILTER_USERS | ..._GROUPS
constexpr uint32_t kDefaultUserAndGroupFilters = 0xC0;
// DSOP_FILTER_*
constexpr uint32_t kUplevelUsers = 0x2;
constexpr uint32_t kUplevelGroups = 0x3F4;  // built-in, universal, global, domain local; both kinds
constexpr uint32_t kUplevelWellKnown = 0x8;
// DSOP_DOWNLEVEL_FILTER_*
constexpr uint32_t kDownlevelUsers = 0x80000001u;
constexpr uint32_t kDownlevelLocalGroups = 0x80000002u;
constexpr uint32_t kDownlevelGlobalGroups = 0x80000004u;
constexpr uint32_t kDownlevelSystem = 0x80004000u;
constexpr uint32_t kDownlevelAllWellKnown = 0x80020000u;
constexpr uint32_t kDownlevelLocalService = 0x80040000u;
constexpr uint32_t kDownlevelNetworkService = 0x80080000u;

}  // namespace

int taskDialogChoice(int pressedButton, bool verificationTicked) {
    // Button 101 gives 1 and 102 gives 2. Identifiers below 101, such as the system's cancel (2),
    // give 1000. A ticked box turns these into -1, -2 and -1000, so 0 is never an answer.
    const int choice = pressedButton >= kFirstTaskButtonId ? pressedButton - (kFirstTaskButtonId - 1) : kNotChosen;
    return verificationTicked ? -choice : choice;
}

uint32_t taskDialogFlags(uint32_t requested, ParentPlacement placement) {
    uint32_t flags = requested | kUseMainIconHandle | kCallbackTimer;
    if (placement == ParentPlacement::relative) flags |= kPositionRelativeToWindow;
    return flags;
}

PickerScope objectPickerScope(PickerChoice choice) {
    PickerScope scope;
    scope.scopeTypes = choice.localComputerOnly ? kTargetComputer : kAllScopes;
    scope.scopeFlags = kDefaultUserAndGroupFilters;
    if (choice.users) {
        // Directory (uplevel) and older (downlevel) scopes have separate masks, so each switch
        // must set both. The downlevel constants share the top bit, so OR-ing them keeps it.
        scope.uplevelBothModes |= kUplevelUsers;
        scope.downlevel |= kDownlevelUsers;
    }
    if (choice.groups) {
        scope.uplevelBothModes |= kUplevelGroups;
        scope.downlevel |= kDownlevelLocalGroups | kDownlevelGlobalGroups;
    }
    if (choice.wellKnown) {
        scope.uplevelBothModes |= kUplevelWellKnown;
        // Without groups, just three service identities are offered in place of the whole
        // well-known set.
        scope.downlevel |= choice.groups ? kDownlevelAllWellKnown
                                         : kDownlevelSystem | kDownlevelLocalService | kDownlevelNetworkService;
    }
    return scope;
}

}  // namespace kvn
