// Messages used as formats: the check of each message the launcher formats,
// and the formatter on every text that passes it, with the arguments the
// launcher passes. Whatever the text, the result stays within the buffer
// that each conversion has.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/download_texts.h"
#include "core/message_catalogue.h"
#include "core/narrow_text.h"
#include "core/windows_format.h"
#include "fuzz_input.h"

namespace {

constexpr size_t kFigures = 4;

// Four doubles from the input's first bytes, any bit pattern (NaN, infinities, subnormals).
void takeFigures(const uint8_t*& data, size_t& size, double (&figures)[kFigures]) {
    for (double& figure : figures) {
        figure = 0;
        if (size < sizeof figure) continue;
        std::memcpy(&figure, data, sizeof figure);
        data += sizeof figure;
        size -= sizeof figure;
    }
}

// No conversion of a checked format writes more than its buffer holds.
void expectBounded(const std::wstring& format, const std::wstring& text, size_t conversions) {
    if (text.size() > format.size() + conversions * (kvn::kNumberConversionCapacity - 1)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    double figures[kFigures];
    takeFigures(data, size, figures);
    const std::wstring format = fuzz::wide(data, size);
    for (int32_t id : {20005, 20006, 20008, 1000}) kvn::messageFitsItsArguments(id, format);

    if (kvn::formatFitsArguments(format, {kvn::FormatArgument::narrowText})) {
        expectBounded(format, kvn::formatWindowsStyle(kvn::widenBytes, format.c_str(), "64"), 1);
    }
    if (kvn::formatFitsArguments(format, std::vector<kvn::FormatArgument>(kFigures, kvn::FormatArgument::floatingPoint))) {
        expectBounded(format,
                      kvn::formatWindowsStyle(kvn::widenBytes, format.c_str(), figures[0], figures[1], figures[2],
                                              figures[3]),
                      kFigures);
    }
    return 0;
}
