// The stand-in's packed-jar form, which its unpack200.exe undoes: the header
// "KVNPACK1\n" followed by the jar's bytes, each XORed with 0x5A. A test can
// pack any bytes and check the jar that comes out; a tool that merely copied
// its input would leave a jar that differs from the original.
#pragma once

#include <string>
#include <string_view>

namespace standin {

std::string packJar(std::string_view jar);

// False (and jar untouched) when packed does not start with the header.
bool unpackJar(std::string_view packed, std::string& jar);

// What the "partial" setting leaves behind: the first half of the jar.
std::string partialJar(std::string_view jar);

}  // namespace standin
