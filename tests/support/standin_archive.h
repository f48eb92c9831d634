// A stand-in runtime as a runtime archive "jre.tar.gz" carries one: the home
// laid out in a staging folder, tarred with "/" names and gzipped.
#pragma once

#include <string>

#include "runtime_home.h"
#include "tar_builder.h"
#include "win_test_support.h"

namespace tartest {

// The staging folder is removed again.
inline std::string standinRuntimeArchive(const std::wstring& staging, const standin::HomeSetup& setup) {
    standin::layOutHome(staging, setup);
    TarBuilder tar;
    addTree(tar, staging);
    testsupport::removeTree(staging);
    return gzip(tar.end().bytes());
}

}  // namespace tartest
