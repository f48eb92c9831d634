// The hold each start keeps on its extraction directory for its whole life,
// so that a later start can tell a directory that a running copy still uses
// from one that a killed or crashed start left behind.
#pragma once

#include <string>

// Opens the directory so that no other process can remove or rename it
// while this one lives; the system lets go when the process ends, however
// it ends. False when it cannot be held (a removal has claimed it).
bool holdExtractionDirectory(const std::string& directory);
// Lets go of the hold, so that the process can remove its directory itself.
void releaseExtractionDirectory();
