// Deletions left to the next reboot: the system's list of pending file
// operations ("PendingFileRenameOperations"), which the system carries out
// by name, as the system account, long after the check.
#pragma once

#include <cstddef>
#include <string>

// One deletion this process added: the name the system keeps and which of
// the list's equal pairs was this process's own (others may have scheduled
// the same name).
struct ScheduledDeletion {
    std::wstring name;
    size_t occurrence = 0;
};

// The entry is opened without following links and checked to be what path
// names, then scheduled; the name is empty when it is not. The system looks
// the name up again at the reboot, as the system account, so only a file is
// scheduled, and only where no account but the administrators can change
// the entry or a folder on its way (refusals are logged).
ScheduledDeletion scheduleAtRebootAs(const std::wstring& path);
// The same; true when scheduled.
bool scheduleDeletionAtReboot(const std::wstring& path);
// Takes the one pair that scheduleAtRebootAs added off the system's list,
// never another program's: the list is read again before it is written, and
// the change is made again when it changed meanwhile.
void unscheduleDeletionAtReboot(const ScheduledDeletion& scheduled);
