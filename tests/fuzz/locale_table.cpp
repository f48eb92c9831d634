// The locale: the table from language identifiers to names, the split of a
// name into language and country, the option that prefers the regional
// formats, the prefix of a locale block, and a message's "{0}".
#include <string>
#include <vector>

#include "core/datafile_format.h"
#include "core/locale_table.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 2) kvn::findLocaleName(static_cast<uint16_t>(data[0] | (data[1] << 8)));
    const std::string text = fuzz::bytes(data, size);
    const size_t split = text.find('\n');
    const std::string name = text.substr(0, split);
    const std::string prefix = split == std::string::npos ? std::string("de") : text.substr(split + 1);
    kvn::splitLocaleName(name);
    kvn::localePrefixMatches(prefix, name);

    const std::wstring wide = fuzz::wide(data, size);
    const size_t wideSplit = wide.find(L'\n');
    const std::wstring first = wide.substr(0, wideSplit);
    const std::wstring rest = wideSplit == std::wstring::npos ? std::wstring() : wide.substr(wideSplit + 1);
    kvn::formatAsDefaultRequested({first, rest, L"-Dsun.locale.formatasdefault=" + rest});
    kvn::replaceFirstPlaceholder(first, rest);
    return 0;
}
