/*
 * Converts jar bytes to and from the packed form; both directions share masked, because XOR with
 * the same byte twice restores the original.
 */
#include "pack_format.h"

namespace standin {

namespace {

constexpr std::string_view kHeader = "KVNPACK1\n";
constexpr char kMask = 0x5A;

std::string masked(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out) c = static_cast<char>(c ^ kMask);
    return out;
}

}  // namespace

std::string packJar(std::string_view jar) { return std::string(kHeader) + masked(jar); }

bool unpackJar(std::string_view packed, std::string& jar) {
    if (packed.substr(0, kHeader.size()) != kHeader) return false;
    jar = masked(packed.substr(kHeader.size()));
    return true;
}

// The half is rounded down: 5 bytes leave 2, a single byte none.
std::string partialJar(std::string_view jar) { return std::string(jar.substr(0, jar.size() / 2)); }

}  // namespace standin
