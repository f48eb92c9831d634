// What the download and choice-dialog tests share: the messages and config
// keys of a DataFile that offers a download, a folder per test that is the
// extraction directory and the current directory, and the retry pauses of
// the download skipped but counted.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "core/config_ids.h"
#include "download_messages.h"
#include "fault_support.h"
#include "log_test_support.h"
#include "path_test_support.h"
#include "platform/extraction_directory.h"
#include "platform/system_calls.h"
#include "platform/tables.h"
#include "runtime/runtime_download.h"

namespace downloadtest {

inline void install(const std::vector<std::pair<int32_t, std::string>>& config) {
    kvn::ConfigTable table;
    for (const auto& [id, value] : config) table[id] = value;
    kvn::MessageTable texts;
    for (const auto& [id, text] : messages()) texts[id] = text;
    installTables(std::move(table), std::move(texts));
}

// Counts the pauses between attempts and queries instead of waiting them out.
class SkippedSleeps {
public:
    SkippedSleeps() : sleep_(sys::kernel32().Sleep, &record) { slept().clear(); }
    static std::vector<DWORD>& slept() {
        static std::vector<DWORD> pauses;
        return pauses;
    }

private:
    static void WINAPI record(DWORD ms) { slept().push_back(ms); }
    sys::ScopedSystemCall<decltype(&::Sleep)> sleep_;
};

class DownloadFolder : public testing::Test {
protected:
    void SetUp() override {
        folder_ = pathtest::testFolder();
        logtest::startInTestFolder();
        extraction_ = folder_ + L"\\extract";
        CreateDirectoryW(extraction_.c_str(), nullptr);
        setExtractionDirectory(pathtest::ansi(extraction_));
        SetCurrentDirectoryW(extraction_.c_str());
    }
    void TearDown() override { SetCurrentDirectoryW(folder_.c_str()); }

    std::wstring archive() const { return extraction_ + L"\\jre.tar.gz"; }

    static size_t countLogged(const std::string& prefix) {
        size_t count = 0;
        for (const std::string& line : logtest::loggedLines()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    std::wstring folder_;
    std::wstring extraction_;
    SkippedSleeps sleeps_;
};

}  // namespace downloadtest
