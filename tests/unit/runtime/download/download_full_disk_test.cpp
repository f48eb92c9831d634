// The runtime download onto a disk that fills up, for real: the extraction
// directory on a small tmpfs. Every attempt fails in its write, no part of
// "jre.tar.gz" stays, the run ends with the download's message and code 1,
// and what the disk held before is untouched.
#include "local_http_server.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "download_test_support.h"
#include "fault_support.h"
#include "host_shell.h"
#include "path_test_support.h"
#include "runtime/runtime_download.h"

namespace {

constexpr const char* kArchivePath = "/runtime/jre.tar.gz";
const std::string kEarlier = "was on the disk before the download";

class DownloadFullDisk : public downloadtest::DownloadFolder {};

TEST_F(DownloadFullDisk, EveryAttemptFailsAndNoPartialArchiveStays) {
    testsupport::SmallTmpfs disk(folder_, "1m");
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << disk.why();
    const std::wstring before = disk.windowsPath() + L"\\earlier.txt";
    pathtest::writeFile(before, kEarlier);
    const std::wstring extraction = disk.windowsPath() + L"\\extract";
    ASSERT_TRUE(CreateDirectoryW(extraction.c_str(), nullptr));
    setExtractionDirectory(pathtest::ansi(extraction));
    ASSERT_TRUE(SetCurrentDirectoryW(extraction.c_str()));

    httptest::LocalHttpServer server;
    server.answer(kArchivePath, {200, pathtest::patternBytes(3 << 20)});
    std::vector<std::pair<int32_t, std::string>> config = {
        {kvn::config::downloadUrl, pathtest::utf8(server.url(kArchivePath))}};
    downloadtest::install(config);
    faults::BoxRecorder boxes;
    std::optional<UINT> exitCode;
    {
        faults::ExitCatcher exits;
        try {
            downloadRuntimeArchive(nullptr, server.url(kArchivePath));
        } catch (const faults::ProcessExit& exit) {
            exitCode = exit.code;
        }
    }
    // Off the tmpfs again, so that it can be unmounted.
    SetCurrentDirectoryW(folder_.c_str());

    EXPECT_EQ(exitCode, std::optional<UINT>(1));
    EXPECT_EQ(server.requests(kArchivePath), 3);
    // Wine reports a full disk as a short write without an error code, Windows as error 112.
    EXPECT_EQ(countLogged("ERROR: writing the destination file jre.tar.gz failed with error code "), 3u);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text.rfind(L"The Java runtime could not be downloaded.", 0), 0u);
    EXPECT_FALSE(pathtest::fileExists(extraction + L"\\jre.tar.gz"));
    EXPECT_EQ(pathtest::readFile(before), kEarlier);
}

}  // namespace
