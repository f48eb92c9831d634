// Who besides the administrators can change an entry: the judging of owners
// and rights that decides what an elevated deletion may follow by name.
#pragma once

#include <string>

// True when the security descriptor lets only the system, the administrators
// and the installer service own the entry or rename, delete or re-permission
// it (or, for a folder, delete what it holds).
bool onlyAdministratorsCanReplace(void* securityDescriptor, bool folder);

// A path on a drive letter ("c:\..."), whose folders can be judged one by one.
bool isLocalDrivePath(const std::wstring& path);

// The first entry on the way to path (each folder below the volume root,
// then the entry itself, each opened without following links) that an
// account other than the system, the administrators and the installer
// service can change; empty when there is none. A path on no local drive is
// its own answer: nothing of it is judged.
std::wstring firstEntryOthersCanChange(const std::wstring& path);

// True when the process runs with an elevated token; also when the token
// cannot be read, so that a rule for elevated runs is never skipped by mistake.
bool runsElevated();
