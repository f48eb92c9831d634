// The hold each start keeps on its extraction directory for its whole life,
// and the removal of the directories of earlier starts that nothing holds
// any more (starts that were killed, crashed or lost their power).
#pragma once

#include <string>

// Opens the directory so that no other process can remove or rename it
// while this one lives; the system lets go when the process ends, however
// it ends. False when it cannot be held (a removal has claimed it).
bool holdExtractionDirectory(const std::string& directory);
// Lets go of the hold, so that the process can remove its directory itself.
void releaseExtractionDirectory();

// Removes the directories with the extraction directories' name pattern in
// the 8-bit temp root that no process holds, never this run's own; each
// removal is logged. A link inside goes as a link, or stays.
void removeAbandonedExtractionDirectories();
