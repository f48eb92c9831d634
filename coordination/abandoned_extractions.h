// The removal of the extraction directories of earlier starts that nothing
// holds any more (starts that were killed, crashed or lost their power).
#pragma once

// Removes the directories with the extraction directories' name pattern in
// the 8-bit temp root that no process holds, never this run's own; each
// removal is logged. A link inside goes as a link, or stays.
void removeAbandonedExtractionDirectories();
