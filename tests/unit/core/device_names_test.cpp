#include "core/device_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/narrow_text.h"

using kvn::namesDevice;

namespace {

// Every device name in the forms Windows still opens as the device, in both
// text forms, and names that only look alike.
TEST(DeviceNames, EveryDeviceInEveryFormAndNothingElse) {
    std::vector<std::string> devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* port : {"COM", "LPT"}) {
        for (const char* number : {"0", "1", "5", "9", "\xB9", "\xB2", "\xB3"}) devices.push_back(std::string(port) + number);
    }
    const char* const forms[] = {"%", "%.txt", "%.tar.gz", "%.", "%...", "% ", "% . .", "% .log", "%:stream"};
    for (const std::string& device : devices) {
        std::string lower;
        for (char c : device) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        for (const std::string& name : {device, lower, lower.substr(0, 1) + device.substr(1)}) {
            for (std::string form : forms) {
                form.replace(form.find('%'), 1, name);
                SCOPED_TRACE(form);
                EXPECT_TRUE(namesDevice(form));
                EXPECT_TRUE(namesDevice(kvn::widenBytes(form)));
            }
        }
    }
    const std::string ordinary[] = {"", ".", "CONSOLE", "con_x", "nula.txt", "COM10", "LPT", "COM", "COM\xB4",
                                    "LPT\xB9\xB9", "CONIN", "CONOUT", "CLOCK", ".nul", " nul", "my nul.txt",
                                    "CLOCK$$", "aux-1"};
    for (const std::string& name : ordinary) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(namesDevice(name));
        EXPECT_FALSE(namesDevice(kvn::widenBytes(name)));
    }
}

TEST(DeviceNames, WideNamesBeyondLatin1AreNoDevices) {
    // U+2079 (superscript nine) and U+FF23 (fullwidth C) are no device names;
    // U+0139 shares its low byte with the superscript one.
    for (const wchar_t* name : {L"COM\u2079", L"\uFF23ON", L"COM\u0139", L"LPT\u01B3.txt"}) {
        EXPECT_FALSE(namesDevice(std::wstring_view(name)));
    }
    EXPECT_TRUE(namesDevice(std::wstring_view(L"com\u00B9.log")));
}

}  // namespace
