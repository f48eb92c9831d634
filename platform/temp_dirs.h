// Temporary folders: the searched temp roots, temporary file names and the
// creation of the run's extraction directory.
#pragma once

#include <string>

enum class WhenNoFolder { returnEmpty, endRun };

// The 8-bit temp root; ends the run with message 1015 when no folder passes.
std::string getTempRoot();
// The UTF-16 temp root; empty when no folder passes, unless WhenNoFolder::endRun.
std::wstring getTempRootWide(WhenNoFolder whenNone);

enum class Create { no, yes };
// Whether a long form with characters the code page cannot hold fails the candidate.
enum class Unrepresentable { accept, reject };
enum class LongForm { keep, use };

bool probeFolder(const std::string& path);
bool probeFolderWide(const std::wstring& path);
// With LongForm::use the path may switch to its long form.
bool checkCandidate(std::string& path, Create create, Unrepresentable unrepresentable, LongForm longForm);
bool checkCandidateWide(const std::wstring& path, Create create, Unrepresentable unrepresentable);

std::string makeTempFileName();
// Creates the extraction directory and records it; fatal after ten failures.
void createExtractionDirectory();
bool lastResortUsed();

// The folder accepted through "-temp": both temp roots use it from now on.
void setManualTempFolder(const std::wstring& wide, const std::string& narrow);

// Forgets both searched roots, the manual folder and the last-resort flag (tests).
void resetTempFolders();
