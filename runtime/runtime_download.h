// The way to a Java runtime when neither a shipped nor an installed one is
// used: the runtime choice dialog (resource 104), in which the user locates a
// java.exe or downloads a runtime archive from the location of config key
// 150, or cancels. The download goes to "jre.tar.gz" in the extraction
// directory, which the run sequence then untars like a shipped archive.
// When config key 167 holds a SHA-256 digest, a download that does not match
// it fails like any other failed attempt.
//
// progress: the start-up dialog or another window with the controls of
// runtime/runtime_choice_ids.h (1001 progress bar, 1002 status line, 1003 main text,
// 2 Cancel), or null for none. Its controls are updated with synchronous
// messages, so the window's own thread must keep running its message loop.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "core/sha256.h"

// What the runtime choice dialog needs from the start-up dialog's unit, which
// fills these in. Unset, the dialog stays where the system puts it and Cancel
// has no start flags to clear.
struct RuntimeChoiceSteps {
    void (*centerWindow)(HWND window) = nullptr;
    // Both start flags, the per-process and the global one.
    void (*clearStartFlags)() = nullptr;
};
RuntimeChoiceSteps& runtimeChoiceSteps();
void resetRuntimeChoiceSteps();

enum class RuntimeOffer {
    downloaded,  // "jre.tar.gz" lies in the extraction directory, now the current directory
    located,     // the user's java.exe loaded: its JVM library is in the process
    declined,    // the dialog ended otherwise (it could not be shown)
    stopped,     // stopRuntimeDownload stopped the download: the run ends
};

// Entry of the run sequence when no runtime was found or "-manual" was given:
// offers the choice (at once downloads when config key 157 is set) and says
// what came of it. The run sequence treats a runtime archive as present
// ("runtime included") only after RuntimeOffer::downloaded. Cancel and a
// download that fails three times end the process.
RuntimeOffer offerRuntimeDownload(HWND progress);

INT_PTR CALLBACK runtimeChoiceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// True when the user picked a java.exe whose runtime loaded (and is now
// remembered among the located runtimes); a failed load has shown its message.
bool locateRuntime(HWND owner);

// Downloads url to "jre.tar.gz" in the current directory, in up to three
// attempts; true on success, false once stopRuntimeDownload was called
// (nothing of the archive left). Any other failure ends the process with
// message 20003 (20002 when the internet library is unusable).
bool downloadRuntimeArchive(HWND progress, const std::wstring& url);

// For a Cancel that ends the run while a download may go on in another
// thread: no download starts any more, and one under way fails at its next
// piece, deleting what it wrote. Returns once that has happened (after at
// most ten seconds of a stalled connection).
void stopRuntimeDownload();
// Downloads may start again, as before any stop (tests).
void resetRuntimeDownload();

// One attempt. No partial target is left behind when it fails.
bool downloadFile(HWND progress, const std::wstring& url, const char* target,
                  const std::optional<kvn::Sha256Digest>& expectedDigest);

// The body of an opened request with the announced size, in pieces of 16384
// bytes, hashed while it is written. The caller owns and closes session and
// request. No partial target is left behind when it fails.
bool receiveDownload(HWND progress, void* session, void* request, DWORD size, const char* target,
                     const std::optional<kvn::Sha256Digest>& expectedDigest);

// Loads "wininet.dll" from the system directory: true when all six functions
// the download needs are there.
bool loadInternetFunctions();
