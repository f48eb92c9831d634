// The download from an https location, against the test's own server
// (https_server.py, started by a fixture of this group) with a certificate
// made for the run, which no one trusts: the internet library refuses it and
// nothing relaxes that check, so the attempt fails and leaves no file.
// (Wine's chain check takes its roots from the Unix trust store: a
// certificate added to a prefix's Root stores is still refused with 12045,
// so the accepted case cannot be shown here without touching the machine.)
#include <gtest/gtest.h>
#include <windows.h>
#include <wininet.h>

#include <optional>
#include <string>

#include "download_test_support.h"
#include "path_test_support.h"
#include "runtime/runtime_download.h"

namespace {

using downloadtest::DownloadFolder;

// Where the fixture's server keeps its port: beside the group's scratch folder.
std::wstring serverFile(const wchar_t* name) { return testsupport::scratchRoot() + L"\\..\\https\\" + name; }

class HttpsDownload : public DownloadFolder {};

TEST_F(HttpsDownload, UntrustedCertificateIsRefused) {
    const std::string port = pathtest::readFile(serverFile(L"port"));
    ASSERT_FALSE(port.empty()) << "no https server: " << pathtest::utf8(serverFile(L"port"))
                               << " (the group's fixture starts it)";
    const std::wstring url = L"https://127.0.0.1:" + std::wstring(port.begin(), port.end()) + L"/jre.tar.gz";
    downloadtest::install({{kvn::config::downloadUrl, pathtest::utf8(url)}});
    ASSERT_TRUE(loadInternetFunctions());

    EXPECT_FALSE(downloadFile(nullptr, url, "jre.tar.gz", std::nullopt));
    EXPECT_FALSE(pathtest::fileExists(archive()));
    EXPECT_TRUE(logtest::logged("ERROR: InternetOpenUrl failed with error code " +
                                std::to_string(ERROR_INTERNET_INVALID_CA)));
}

}  // namespace
