// The bytes of the log's lines: UTF-8 behind the byte-order mark, each "\n"
// as CR LF, and every line in the file before its call returns, also while
// the log is held open for a run of lines.
#include <gtest/gtest.h>

#include <string>

#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/log.h"

namespace {

std::string logBytes() { return pathtest::readFile(getLogPath()); }

TEST(LogLines, AreUtf8WithCrLfAndOutBeforeTheCallReturnsAlsoWhileHeldOpen) {
    logtest::startInTestFolder();
    logInfo(L"plain \x00e9\x20ac %S", "eight-bit");
    {
        LogHeldOpen held;
        logInfo(L"held one");
        EXPECT_NE(logBytes().find("] held one\r\n"), std::string::npos);
        logError(L"two\nlines");
        EXPECT_NE(logBytes().find("] ERROR: two\r\nlines\r\n"), std::string::npos);
    }
    logInfo(L"after");
    const std::string bytes = logBytes();
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find("] plain \xC3\xA9\xE2\x82\xAC eight-bit\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("] after\r\n"), std::string::npos);
    for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
        ASSERT_GT(at, 0u);
        EXPECT_EQ(bytes[at - 1], '\r') << "at byte " << at;
    }
}

}  // namespace
