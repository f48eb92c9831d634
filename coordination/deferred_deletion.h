// The "__kvn_windel" mode: started by the Java side with a deletion list, it
// waits for the installer's process to end, deletes what the list names and
// leaves what resists to the next reboot.
#pragma once

#include <string>
#include <vector>

#include "core/deletion_list.h"

// Runs the mode on the list file; the exit code, always 0.
int runDeferredDeletion(const std::wstring& listPath);

// The list's lines; none when the file cannot be read (logged).
std::vector<std::wstring> readDeletionList(const std::wstring& path);

// Returns once no process holds a semaphore of that name. A name the system
// refuses for another reason than access is logged and not waited for.
void waitForSemaphoreRelease(const std::wstring& name);

// True when the system accepted the reboot request.
bool rebootSystem();

// An empty file with the prefix "ide" in the temporary folder; when none can
// be made, a name that no file has.
std::wstring createRebootCheckFile();
// The same in folder (ending in a separator).
std::wstring createRebootCheckFileIn(const std::wstring& folder);

// One listed entry, opened without following links and checked to be what
// the list names before it is deleted through that handle: a listed link
// goes as a link, an entry reached through a redirected folder stays (logged).
kvn::RemoveOutcome removeListedEntry(const std::wstring& path, kvn::EntryKind kind);
// The same check, then deletion at the next reboot; true when scheduled. The
// system looks the name up again at the reboot, as the system account, so
// only a file is scheduled, and only where no account but the administrators
// can change the entry or a folder on its way (refusals are logged).
bool scheduleDeletionAtReboot(const std::wstring& path);
// The same; the name the system keeps (empty when not scheduled).
std::wstring scheduleAtRebootAs(const std::wstring& path);
// Takes a deletion that scheduleAtRebootAs made off the system's list.
void unscheduleDeletionAtReboot(const std::wstring& scheduledAs);

// True when the security descriptor lets only the system, the administrators
// and the installer service own the entry or rename, delete or re-permission
// it (or, for a folder, delete what it holds).
bool onlyAdministratorsCanReplace(void* securityDescriptor, bool folder);
