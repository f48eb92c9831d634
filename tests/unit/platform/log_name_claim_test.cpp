// The log's name when launchers start together in one folder: a name that
// another launcher creates between the existence test and this one's
// creation stays that launcher's, and this log takes the next number.
#include <gtest/gtest.h>

#include <string>

#include "path_test_support.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/system_calls.h"

namespace {

std::wstring& contestedName() {
    static std::wstring name;
    return name;
}

HANDLE WINAPI createdMeanwhile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE model) {
    if (disposition == CREATE_NEW && contestedName() == name && !pathtest::fileExists(name))
        pathtest::writeFile(name, "the other launcher's log");
    return ::CreateFileW(name, access, share, security, disposition, flags, model);
}

TEST(LogName, ANameTakenMeanwhileIsLeftToTheOtherLauncher) {
    const std::wstring folder = pathtest::testFolder();
    contestedName() = folder + L"\\kvn_nlog_1.log";
    sys::ScopedSystemCall<decltype(&::CreateFileW)> create(sys::kernel32().CreateFileW, createdMeanwhile);
    startLog(folder, pathExistsWide);
    logInfo(L"this launcher");
    EXPECT_EQ(getLogPath(), folder + L"\\kvn_nlog_2.log");
    EXPECT_EQ(pathtest::readFile(contestedName()), "the other launcher's log");
    EXPECT_NE(pathtest::readFile(folder + L"\\kvn_nlog_2.log").find("] this launcher"), std::string::npos);
}

}  // namespace
