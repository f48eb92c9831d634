// Temporary folders: the searched temp roots, temporary file names and the
// run's extraction directory.
#pragma once

#include <string>

// The 8-bit temp root; ends the run with message 1015 when no folder passes.
const std::string& getTempRoot();
// The UTF-16 temp root; empty when no folder passes, unless fatal is set.
const std::wstring& getTempRootWide(bool fatal);

bool probeFolder(const std::string& path);
bool probeFolderWide(const std::wstring& path);
// May switch path to its long form (useLongForm).
bool checkCandidate(std::string& path, bool create, bool rejectUnrepresentable, bool useLongForm);
bool checkCandidateWide(const std::wstring& path, bool create, bool rejectUnrepresentable);

std::string makeTempFileName();
void createExtractionDirectory();
bool lastResortUsed();

// The folder accepted through "-temp": both temp roots use it from now on.
void setManualTempFolder(const std::wstring& wide, const std::string& narrow);

const std::string& extractionDirectory();
void setExtractionDirectory(const std::string& path);
void clearExtractionDirectory();
