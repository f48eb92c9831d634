// VM options from option files and configured tokens: every line becomes a VM
// option or sets one of the three class-path slots; and the path operations of
// the class-path assembly (archives of a directory, absolute path lists).
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/handles.h"

// The options and class-path slots of one launch: one record per process,
// filled by the option sources and read by the assembly. A deque keeps every
// option string where it is while more are added, since the JVM is handed
// pointers into them.
struct VmOptionRecord {
    std::deque<std::string> options;          // 8-bit, file code page
    std::optional<std::string> replacementClassPath;  // "-classpath "
    std::optional<std::string> prependedClassPath;    // "-classpath/p "
    std::optional<std::string> appendedClassPath;     // "-classpath/a "
    // Canonical paths of the option files being read, outermost first: an
    // include of one of them would never end.
    std::vector<std::wstring> filesBeingRead;
};

VmOptionRecord& vmOptionRecord();
// Forgets every option and slot (tests).
void resetVmOptionRecord();

// Nested includes beyond this depth are not read: spellings that name the same
// file without the same canonical path (8.3 forms, links) still end.
constexpr size_t kMaxOptionFileDepth = 16;

struct OptionFile {
    UniqueFile file;
    std::wstring path;  // the name it was opened under
};

// The first of setup.vmoptions and setup.exe.vmoptions beside the launcher
// that opens, tried for its long path and then for the module file name as
// the system reports it; none when no such file opens.
std::optional<OptionFile> openDefaultVmOptionsFile();

// Reads the open file to its end and closes it; a file that is none reads
// nothing. path (may be empty) is the base of the file's relative includes.
void readVmOptionsFile(const std::wstring& path, UniqueFile file, VmOptionRecord& record);

// One line: an include, a class-path directive or an option. baseFile (none:
// the launcher's directory) is what relative includes are resolved against.
void addVmOptionLine(const wchar_t* baseFile, const std::wstring& line, VmOptionRecord& record);

// Configured tokens, "-include-options" with the token behind it as one line;
// relative includes resolve against the launcher's directory.
void addVmOptionTokens(const std::vector<std::wstring>& tokens, VmOptionRecord& record);

// The names in dir matching "*.ext" (directories included), in the order of
// the directory listing.
std::vector<std::string> listFilesWithExtension(const std::string& dir, const std::string& ext);

// Appends the absolute path and ";" of every archive listFilesWithExtension
// finds; false when dir does not exist.
bool appendArchivesOfDirectory(std::string& builder, const std::string& dir, const std::string& ext);

// Every non-empty entry of a ";"-separated list made absolute (against the
// launcher's directory), joined by ";" without a trailing one; onEntry, when
// given, sees each absolute entry.
std::string absolutePathList(const std::string& list,
                             const std::function<void(const std::string&)>& onEntry = nullptr);
