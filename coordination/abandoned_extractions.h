// The removal of the extraction directories of earlier starts that nothing
// holds any more (starts that were killed, crashed or lost their power), with
// the empty temporary file each one was named after and the probe folders
// that such starts left in the temporary folder.
#pragma once

// Removes the directories with the extraction directories' name pattern in
// the 8-bit temp root that no process holds, never this run's own; each
// removal is logged. Every entry is opened without following links and
// checked before anything is done to it; a folder is listed through its own
// handle, so a folder swapped for a link is never walked; a link inside goes
// as a link, or stays. A directory is held (no sharing) from its check to its
// removal, so that a start taking its hold meanwhile fails and takes another
// name. Probe folders ("ovxtw...") older than a start's probe are removed too.
void removeAbandonedExtractionDirectories();

// The same on a thread of its own, so that the start does not wait for it.
void startRemovingAbandonedExtractionDirectories();
// Stops that thread between two entries and waits until it has: before the
// process ends through the runtime library, whose exit takes down the state
// the thread uses. Nothing to do when none runs. An exit through the system
// (ExitProcess) ends the thread first and needs no stop: every change it
// makes goes through a handle that the system closes.
void stopRemovingAbandonedExtractionDirectories();
