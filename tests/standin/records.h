// The lines the stand-in writes for tests to read: runs.log beside the
// programs (one line per start) and the JVM transcript.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin {

constexpr const char* kRunsFileName = "runs.log";
constexpr const char* kTranscriptFileName = "transcript.txt";
// Names the transcript file; unset, the transcript lies beside jvm.dll.
constexpr const char* kTranscriptVariable = "KVN_STANDIN_TRANSCRIPT";

// Control characters as \xHH, so that one record stays one line.
std::string recordText(std::string_view text);

struct RunRecord {
    std::string program;      // the program's file name, e.g. "javaw.exe"
    std::string commandLine;  // as the program received it (UTF-8)
};

std::string runRecordLine(const RunRecord& run);
std::vector<RunRecord> parseRunRecords(std::string_view text);

}  // namespace standin
