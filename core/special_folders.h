// Which shell folder a FolderInfo.getSpecialFolder0 id names: ids up to 1000
// are shell folder ids (CSIDL values), chosen per user or for all users;
// ids above 1000 are known folders, the same for everyone.
#pragma once

namespace kvn {

inline constexpr int kLargestShellFolderRequest = 1000;

// The CSIDL value (without flags) of a request id up to 1000; unknown ids
// give the desktop (0). Send-to, fonts and local application data have no
// common form, so both columns name the per-user folder.
int shellFolderId(int requestId, bool allUsers);

enum class KnownFolder { downloads, userProgramFiles, userProgramFilesCommon, profile };

// The known folder of a request id above 1000; unknown ids give the profile.
KnownFolder knownFolderFor(int requestId);

}  // namespace kvn
