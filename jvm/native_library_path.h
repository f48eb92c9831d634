// The native-library directories of config key 10004, for the Java side's
// natives: in front of PATH and among the DLL search directories.
#pragma once

// Puts the directories of config key 10004 in front of PATH and adds them as
// DLL search directories. A PATH that would not fit stays unchanged.
void addNativeLibraryPath();
