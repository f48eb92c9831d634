// The messages of a DataFile that offers the runtime download, in English:
// the tests of the download, of the runtime choice and of whole starts that
// download their runtime show and look for these texts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/config_ids.h"

namespace downloadtest {

inline std::vector<std::pair<int32_t, std::u16string>> messages() {
    return {
        {kvn::message::downloadWindowText, u"Downloading a Java runtime..."},
        {kvn::message::internetUnavailable, u"The internet library cannot be used."},
        {kvn::message::downloadFailed, u"The Java runtime could not be downloaded."},
        {kvn::message::locateDialogTitle, u"Where is java.exe?"},
        {kvn::message::noRuntimeLocateOrDownload, u"No %S-bit Java runtime was found. Locate one or download it."},
        {kvn::message::noRuntimeLocate, u"No %S-bit Java runtime was found. Locate one."},
        {kvn::message::downloadProgress, u"%.2f MB of %.2f MB (%.1f%%) at %.1f KB/s"},
        {kvn::message::downloadWaiting, u"Connecting..."},
        {kvn::message::downloadButton, u"Download"},
        {kvn::message::locateButton, u"Locate"},
        {kvn::message::cancelButton, u"Cancel"},
        {kvn::message::installerCaption, u"Sample Setup"},
        {kvn::message::minimumVersionLabel, u"minimum:"},
        {kvn::message::maximumVersionLabel, u"maximum:"},
    };
}

}  // namespace downloadtest
