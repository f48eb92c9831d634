// The checked removal of entries in folders that other processes can change:
// every entry opened as itself (never what a link or junction points to),
// checked to lie where the caller expects it, and deleted or changed through
// that handle, so that a link planted or swapped in at any moment leads no
// deletion elsewhere. The launcher often runs elevated while its extraction
// directory lies in the user's temporary folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/deletion_list.h"
#include "platform/handles.h"

// Every sharing: another process's open does not make the check fail.
constexpr DWORD kShareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether two paths name the same entry as the file system compares names.
bool samePath(const std::wstring& a, const std::wstring& b);
// The absolute form of path; path itself when the system cannot tell.
std::wstring fullPathOf(const std::wstring& path);
// The absolute form with short names spelled long and no trailing
// separator: how the system reports an opened entry's path.
std::wstring expectedPathOf(const std::wstring& path);
// Where the handle really is, in the DOS form; empty when the system cannot tell.
std::wstring finalPathOf(HANDLE handle);
// True when path lies below folder (at any depth; folder itself is not below).
bool isBelow(const std::wstring& path, const std::wstring& folder);

// The entry at path itself, never what a link or junction in its place points to.
UniqueHandle openEntryItself(const std::wstring& path, DWORD access, DWORD share = kShareEverything);
// The entry's attributes through its handle; INVALID_FILE_ATTRIBUTES when they cannot be read.
DWORD attributesOf(HANDLE handle);
// A folder that is neither a link nor a junction.
bool isPlainDirectory(DWORD attributes);

// True when the opened entry lies at expected: no folder on the way is a
// link or junction and the handle's final path is expected (which also
// catches a folder swapped after that look). Refusals are logged.
bool isExpectedEntry(HANDLE handle, const std::wstring& expected);
// The final-path check alone, for an entry whose way may pass a mount point
// or a junction of the machine's own set-up (the temporary folder's): any
// link on the way makes the final path differ. Refusals are logged.
bool isAtFinalPath(HANDLE handle, const std::wstring& expected);

// Deletes the opened entry (a folder only when empty); with
// ReadOnly::clear the read-only attribute is cleared through the handle first.
enum class ReadOnly { keep, clear };
bool deleteThroughHandle(HANDLE handle, ReadOnly readOnly);

// How an entry's way is checked: Way::noLinks also refuses a link or
// junction on the way by its attributes (a listed entry of the deletion
// mode); Way::finalPath relies on the handle's final path alone, which any
// link on the way changes, so that a mount point or the machine's own
// junction above the temporary folder does not keep the launcher from
// removing what it made there.
enum class Way { noLinks, finalPath };

// One entry opened as itself, checked to be what path names and of kind
// (a link goes as a link from either kind), then deleted through that
// handle; an entry reached through a redirected folder stays (logged).
kvn::RemoveOutcome removeCheckedEntry(const std::wstring& path, kvn::EntryKind kind, Way way = Way::noLinks);
// The same for an 8-bit path in the file functions' code page, checked by
// its final path.
kvn::RemoveOutcome removeCheckedEntryA(const std::string& path, kvn::EntryKind kind);

struct DirectoryEntry {
    std::wstring name;
    DWORD attributes;
};
// The entries of an opened folder (without "." and ".."), read through its
// handle, so that what is listed is the folder that was checked; false
// when the system cannot list it.
bool listThroughHandle(HANDLE directory, std::vector<DirectoryEntry>& entries);

// Opens the entry name of the checked folder at folderPath (its final
// path) as itself, for deletion and, for a folder, for listing; null when
// it is gone, cannot be opened or does not lie there (logged).
UniqueHandle openCheckedChild(const std::wstring& folderPath, const DirectoryEntry& entry, DWORD extraAccess = 0);

// Everything below the checked, opened folder at folderPath (its final
// path), each entry opened as itself and checked, read-only attributes
// cleared through the handles; a link goes as a link or stays. Then the
// folder itself through its handle: true when it is marked for deletion,
// which the system carries out as the handle closes.
bool removeTreeThroughHandle(HANDLE directory, const std::wstring& folderPath);
