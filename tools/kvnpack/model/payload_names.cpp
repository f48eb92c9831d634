#include "model/payload_names.h"

namespace kvnpack::detail {

// Windows compares file names without regard to case, for the ISO-8859-1
// letters as well as for ASCII.
std::string foldedName(std::string name) {
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)) {
            c = static_cast<char>(byte + 0x20);
        }
    }
    return name;
}

bool isRuntimeArchive(const std::string& payloadName) { return foldedName(payloadName) == kRuntimeArchiveName; }

}  // namespace kvnpack::detail
