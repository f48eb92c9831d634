#include "core/download_texts.h"

#include <cmath>

#include "core/config_ids.h"
#include "core/narrow_text.h"

namespace kvn {

namespace {

// One body serves narrow and wide locations, so both overloads give the same verdict.
template <typename Char>
bool startsWithPlainHttp(std::basic_string_view<Char> location) {
    size_t start = 0;
    while (start < location.size() && (location[start] == ' ' || location[start] == '\t')) ++start;
    static const char scheme[] = "http://";
    // sizeof counts the terminator, hence the 1 taken off: seven characters are needed. Checking
    // this first keeps location[start + i] in range below.
    if (location.size() - start < sizeof scheme - 1) return false;
    for (size_t i = 0; i + 1 < sizeof scheme; ++i) {
        Char c = location[start + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c - 'A' + 'a');
        if (c != static_cast<Char>(scheme[i])) return false;
    }
    return true;
}

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Passes over the digits of a width or a precision; false when there are more than kMessageFieldDigits.
bool skipField(std::wstring_view format, size_t& i) {
    const size_t start = i;
    while (i < format.size() && isDigit(format[i])) ++i;
    return i - start <= kMessageFieldDigits;
}

// In a wide format a plain "%s" expects wide text, so narrow text needs "%S" or "%hs". An "h"
// before a floating-point conversion is refused.
bool matches(wchar_t conversion, bool shortLength, FormatArgument argument) {
    switch (argument) {
    case FormatArgument::narrowText:
        return conversion == L'S' ? !shortLength : conversion == L's' && shortLength;
    case FormatArgument::floatingPoint:
        return !shortLength && (conversion == L'f' || conversion == L'F' || conversion == L'e' || conversion == L'E' ||
                                conversion == L'g' || conversion == L'G');
    }
    return false;
}

}  // namespace

bool isPlainHttpLocation(std::string_view location) { return startsWithPlainHttp(location); }
bool isPlainHttpLocation(std::wstring_view location) { return startsWithPlainHttp(location); }

bool formatFitsArguments(std::wstring_view format, const std::vector<FormatArgument>& arguments) {
    size_t used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') continue;
        if (++i >= format.size()) return false;
        if (format[i] == L'%') continue;
        while (i < format.size() && (format[i] == L'-' || format[i] == L'+' || format[i] == L' ' ||
                                     format[i] == L'#' || format[i] == L'0')) {
            ++i;
        }
        if (!skipField(format, i)) return false;
        if (i < format.size() && format[i] == L'.') {
            ++i;
            if (!skipField(format, i)) return false;
        }
        bool shortLength = false;
        if (i < format.size() && format[i] == L'h') {
            shortLength = true;
            ++i;
        }
        if (i >= format.size() || used >= arguments.size()) return false;
        if (!matches(format[i], shortLength, arguments[used])) return false;
        ++used;
    }
    return true;
}

std::wstring composeRuntimeChoiceText(const std::wstring& offer, const std::wstring& minimumLabel,
                                      const std::string& minimum, const std::wstring& maximumLabel,
                                      const std::string& maximum) {
    std::wstring text = offer;
    bool appended = false;
    if (!minimum.empty()) {
        text += L" (" + minimumLabel + L" " + widenBytes(minimum);
        appended = true;
    }
    if (!maximum.empty()) {
        // The opening bracket is still due if no minimum was written: " (min 1.8, max 11)" against
        // " (max 11)" for labels "min" and "max".
        text += appended ? L", " : L" (";
        text += maximumLabel + L" " + widenBytes(maximum);
        appended = true;
    }
    if (appended) text += L")";
    return text;
}

DownloadProgress downloadProgress(uint32_t received, uint32_t size, uint32_t elapsedMs) {
    DownloadProgress progress;
    const double megabyte = 1024.0 * 1024.0;
    progress.receivedMegabytes = received / megabyte;
    progress.totalMegabytes = size / megabyte;
    // With size 0 the percentage and bar position keep their initial 0, which avoids a division by
    // zero.
    if (size > 0) {
        // The factor 100.0 makes the product a double, so it cannot overflow 32 bits.
        progress.percent = received * 100.0 / size;
        // Truncated, not rounded: 2 of 3 bytes puts the bar at 66 while percent is about 66.67.
        progress.barPosition = static_cast<int>(std::trunc(static_cast<float>(received) / size * 100.0f));
    }
    // Bytes per millisecond equal thousands of bytes per second: 500000 bytes in 250 ms give 2000.
    progress.kilobytesPerSecond = static_cast<double>(received) / (elapsedMs > 0 ? elapsedMs : 1);
    return progress;
}

}  // namespace kvn
