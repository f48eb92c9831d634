// The texts the account natives hand to Java: account names of SIDs, and the
// result of creating a user, whose failures are encoded in the text itself
// (a leading blank, or a stage number and the status) rather than by null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvn {

// "S-1-5-18", "S-1-5-19" and "S-1-5-20": the service accounts, which have
// fixed names and no profile of their own.
std::optional<std::wstring> serviceAccountName(std::wstring_view sid);

// Built-in groups (SIDs that begin with "S-1-5-32-") are written with the
// local domain ".".
bool isBuiltinGroupSid(std::wstring_view sid);

enum class AccountNameForm { nameOnly, withDomain };

// "name", "domain\name", or ".\name" for built-in groups and empty domains.
std::wstring accountDisplayName(std::wstring_view sid, std::wstring_view domain, std::wstring_view name,
                                AccountNameForm form);

// An error report: a blank, then text (may be empty) and the code as a
// signed number, as the Java side parses it (" 1337", " could not get token 5").
std::wstring errorReport(std::wstring_view text, uint32_t code);

// The stages of creating a user whose failure the result text names.
enum class AddUserStage {
    createGroup = 1,
    createUser = 2,
    readUserBack = 3,
    addToGroup = 4,
    sidToText = 5,
    findGroup = 6,
};

// "stage status", or "stage status index" when the call named a faulty field.
std::wstring addUserFailure(AddUserStage stage, uint32_t status, std::optional<uint32_t> parameterIndex = {});
// "5": the user's SID could not be written as text.
std::wstring addUserSidFailure();

// The user's SID, then, when the group was found, its SID and whether this
// call created it.
std::wstring addUserSuccess(std::wstring_view userSid, std::optional<std::wstring> groupSid, bool groupCreated);

}  // namespace kvn
