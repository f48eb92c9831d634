// A downloaded runtime archive takes the place of a shipped one: a stand-in
// runtime, tarred and gzipped, served from 127.0.0.1 and checked against its
// configured digest, is untarred into "jre", deleted and loaded.
#include "local_http_server.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/sha256.h"
#include "download_test_support.h"
#include "jvm/jvm_loader.h"
#include "path_test_support.h"
#include "runtime/runtime_archive.h"
#include "runtime/runtime_download.h"
#include "standin_archive.h"

namespace {

using downloadtest::DownloadFolder;

class DownloadThenUntar : public DownloadFolder {
protected:
    std::string standinArchive() {
        return tartest::standinRuntimeArchive(folder_ + L"\\staging", standin::HomeSetup());
    }

    httptest::LocalHttpServer server_;
    faults::BoxRecorder boxes_;
};

TEST_F(DownloadThenUntar, DownloadedArchiveIsUntarredAndLoaded) {
    const std::string archiveBytes = standinArchive();
    server_.answer("/jre.tar.gz", {200, archiveBytes});
    downloadtest::install({{kvn::config::downloadUrl, pathtest::utf8(server_.url("/jre.tar.gz"))},
                           {kvn::config::downloadWithoutAsking, "1"},
                           {kvn::config::downloadSha256, kvn::toHex(kvn::sha256(archiveBytes))}});

    ASSERT_EQ(offerRuntimeDownload(nullptr), RuntimeOffer::downloaded);
    prepareShippedRuntime(nullptr);

    EXPECT_FALSE(pathtest::fileExists(archive()));
    EXPECT_NE(createJavaVmEntry(), nullptr);
    EXPECT_NE(GetModuleHandleW((extraction_ + L"\\jre\\bin\\server\\jvm.dll").c_str()), nullptr);
    EXPECT_TRUE(boxes_.boxes().empty());
}

}  // namespace
