// The "__kvn_windel" mode: started by the Java side with a deletion list, it
// waits for the installer's process to end, deletes what the list names and
// leaves what resists to the next reboot.
#pragma once

#include <string>
#include <vector>

#include "core/deletion_list.h"

// Runs the mode on the list file; the exit code, always 0.
int runDeferredDeletion(const std::wstring& listPath);

// The list file as the mode reads it: opened once without following links,
// read through that handle. Where it really lies (empty when it could not be
// read) is where the mode deletes it at the end, by the checked removal.
struct DeletionList {
    std::vector<std::wstring> lines;
    std::wstring location;
    // In an elevated run, when an account other than the system, the
    // administrators and the installer service can change the list or a
    // folder on its way: the list's folder, outside which no entry is
    // deleted (a standard user could have written them). Empty otherwise.
    std::wstring onlyBelow;
};
DeletionList openDeletionList(const std::wstring& path);
// Its lines; none when the file cannot be read (logged).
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
