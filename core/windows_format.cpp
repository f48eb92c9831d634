#include "core/windows_format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace kvn {

namespace {

enum class Length { none, hh, h, l, ll, size, intmax, ptrdiff, longDouble, wide };

// A width or precision of -1 means that none was given, which differs from 0: "%.0s" prints
// nothing, "%s" the whole text.
struct Conversion {
    std::wstring flags;
    int width = -1;
    int precision = -1;
    bool leftAlign = false;
    Length length = Length::none;
};

// One number, formatted by the C library from a conversion we rebuilt in standard form.
template <typename T>
void appendNumber(std::wstring& out, const Conversion& form, const wchar_t* lengthText, wchar_t conversion, T value) {
    std::wstring format = L"%" + form.flags;
    if (form.width >= 0) format += std::to_wstring(form.width);
    if (form.precision >= 0) format += L"." + std::to_wstring(form.precision);
    format += lengthText;
    format += conversion;
    // swprintf's result is no measure of what it wrote: the C99 form counts what
    // would have been written, the other answers -1 and still writes a part.
    wchar_t buffer[kNumberConversionCapacity];
    buffer[0] = L'\0';
    std::swprintf(buffer, kNumberConversionCapacity, format.c_str(), value);
    buffer[kNumberConversionCapacity - 1] = L'\0';
    out.append(buffer, std::wcslen(buffer));
}

void appendPadded(std::wstring& out, const Conversion& form, std::wstring text) {
    // The precision cuts before the width pads: "%5.2s" with "abc" gives three blanks and "ab".
    if (form.precision >= 0 && text.size() > static_cast<size_t>(form.precision)) text.resize(form.precision);
    // Compared before subtracting, since the unsigned difference would wrap for a text longer than
    // the width.
    size_t pad = form.width > 0 && text.size() < static_cast<size_t>(form.width) ? form.width - text.size() : 0;
    if (!form.leftAlign) out.append(pad, L' ');
    out += text;
    if (form.leftAlign) out.append(pad, L' ');
}

std::wstring wideArgument(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(L"(null)"); }

std::wstring narrowArgument(NarrowDecoder decode, const char* text) {
    if (!text) return L"(null)";
    size_t length = 0;
    while (text[length]) ++length;
    return decode(text, length);
}

// The list comes by reference so that the caller goes on behind the argument read here; after
// passing it by value, the caller could not rely on its position.
void appendSigned(std::wstring& out, const Conversion& form, wchar_t conversion, va_list& args) {
    switch (form.length) {
    // A char or short travels through variable arguments as an int, so it is read as one and then
    // narrowed: 300 with "hh" prints as 44.
    case Length::hh: appendNumber(out, form, L"hh", conversion, static_cast<signed char>(va_arg(args, int))); break;
    case Length::h: appendNumber(out, form, L"h", conversion, static_cast<short>(va_arg(args, int))); break;
    case Length::l: appendNumber(out, form, L"l", conversion, va_arg(args, long)); break;
    case Length::ll: appendNumber(out, form, L"ll", conversion, va_arg(args, long long)); break;
    // Read in pointer width, then widened to match the "ll" in the rebuilt format on 32-bit and
    // 64-bit targets alike.
    case Length::size: appendNumber(out, form, L"ll", conversion, static_cast<long long>(va_arg(args, ptrdiff_t))); break;
    case Length::intmax: appendNumber(out, form, L"j", conversion, va_arg(args, intmax_t)); break;
    case Length::ptrdiff: appendNumber(out, form, L"t", conversion, va_arg(args, ptrdiff_t)); break;
    default: appendNumber(out, form, L"", conversion, va_arg(args, int)); break;
    }
}

void appendUnsigned(std::wstring& out, const Conversion& form, wchar_t conversion, va_list& args) {
    switch (form.length) {
    case Length::hh:
        appendNumber(out, form, L"hh", conversion, static_cast<unsigned char>(va_arg(args, unsigned)));
        break;
    case Length::h: appendNumber(out, form, L"h", conversion, static_cast<unsigned short>(va_arg(args, unsigned))); break;
    case Length::l: appendNumber(out, form, L"l", conversion, va_arg(args, unsigned long)); break;
    case Length::ll: appendNumber(out, form, L"ll", conversion, va_arg(args, unsigned long long)); break;
    case Length::size: appendNumber(out, form, L"z", conversion, va_arg(args, size_t)); break;
    case Length::intmax: appendNumber(out, form, L"j", conversion, va_arg(args, uintmax_t)); break;
    case Length::ptrdiff: appendNumber(out, form, L"t", conversion, va_arg(args, ptrdiff_t)); break;
    default: appendNumber(out, form, L"", conversion, va_arg(args, unsigned)); break;
    }
}

// Digits of a width or a precision, saturating at kFormatFieldLimit.
int readField(const wchar_t*& p) {
    int value = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) value = std::min(kFormatFieldLimit, value * 10 + (*p - L'0'));
    return value;
}

// Reads flags, width, precision and length behind a "%"; returns the conversion character.
wchar_t parseConversion(const wchar_t*& p, Conversion& form, va_list& args) {
    while (*p == L'-' || *p == L'+' || *p == L' ' || *p == L'#' || *p == L'0') {
        if (*p == L'-') form.leftAlign = true;
        form.flags += *p++;
    }
    if (*p == L'*') {
        const int width = va_arg(args, int);
        if (width < 0) {
            form.leftAlign = true;
            form.flags += L'-';
        }
        // Negated as a wider type: the negative of INT_MIN is no int.
        form.width = static_cast<int>(std::min<long long>(kFormatFieldLimit, std::llabs(width)));
        ++p;
    } else if (*p >= L'0' && *p <= L'9') {
        form.width = readField(p);
    }
    if (*p == L'.') {
        ++p;
        form.precision = 0;
        if (*p == L'*') {
            const int precision = va_arg(args, int);
            form.precision = precision < 0 ? -1 : std::min(kFormatFieldLimit, precision);
            ++p;
        } else {
            form.precision = readField(p);
        }
    }
    if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
        form.length = Length::ll;
        p += 3;
    } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
        p += 3;
    } else if (*p == L'I' || *p == L'z') {
        form.length = Length::size;
        ++p;
    } else if (p[0] == L'h' && p[1] == L'h') {
        form.length = Length::hh;
        p += 2;
    } else if (*p == L'h') {
        form.length = Length::h;
        ++p;
    } else if (p[0] == L'l' && p[1] == L'l') {
        form.length = Length::ll;
        p += 2;
    } else if (*p == L'l') {
        form.length = Length::l;
        ++p;
    } else if (*p == L'w') {
        form.length = Length::wide;
        ++p;
    } else if (*p == L'j') {
        form.length = Length::intmax;
        ++p;
    } else if (*p == L't') {
        form.length = Length::ptrdiff;
        ++p;
    } else if (*p == L'L') {
        form.length = Length::longDouble;
        ++p;
    }
    return *p;
}

}  // namespace

std::wstring formatWindowsStyleV(NarrowDecoder decode, const wchar_t* format, va_list argsIn) {
    va_list args;
    // Working on a copy leaves the caller's list where it was; the copy needs its own va_end.
    va_copy(args, argsIn);
    std::wstring out;
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == L'%') {
            out += L'%';
            continue;
        }
        Conversion form;
        const wchar_t conversion = parseConversion(p, form, args);
        const bool narrowLength = form.length == Length::h || form.length == Length::hh;
        const bool wideLength = form.length == Length::l || form.length == Length::wide;
        switch (conversion) {
        case L'd':
        case L'i': appendSigned(out, form, conversion, args); break;
        case L'u':
        case L'x':
        case L'X':
        case L'o': appendUnsigned(out, form, conversion, args); break;
        case L'e':
        case L'E':
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            // A float arrives as a double, so only "L" changes the type to read.
            if (form.length == Length::longDouble) appendNumber(out, form, L"L", conversion, va_arg(args, long double));
            else appendNumber(out, form, L"", conversion, va_arg(args, double));
            break;
        // The empty Conversion drops flags, width and precision, so "%16p" prints the same as
        // "%p".
        case L'p': appendNumber(out, Conversion{}, L"", L'p', va_arg(args, void*)); break;
        case L's':
        case L'S': {
            // In a wide format "%s" means wide text and "%S" narrow text, and a length overrides
            // either: "%hs" reads narrow, "%ls" and "%ws" read wide. A wrong choice would read the
            // argument as the wrong pointer type.
            const bool narrow = narrowLength || (conversion == L'S' && !wideLength);
            if (narrow) appendPadded(out, form, narrowArgument(decode, va_arg(args, const char*)));
            else appendPadded(out, form, wideArgument(va_arg(args, const wchar_t*)));
            break;
        }
        case L'c':
        case L'C': {
            const bool narrow = narrowLength || (conversion == L'C' && !wideLength);
            // Read as an int in both cases, because character arguments are promoted.
            int value = va_arg(args, int);
            if (narrow) {
                char byte = static_cast<char>(value);
                appendPadded(out, form, decode(&byte, 1));
            } else {
                appendPadded(out, form, std::wstring(1, static_cast<wchar_t>(value)));
            }
            break;
        }
        case L'\0':
            // Steps back so that the loop's own step lands on the terminator and ends there,
            // instead of going past it. A format that breaks off later, as in "%5", also comes
            // here and prints nothing for it.
            --p;  // a lone "%" at the end
            break;
        default:
            // Unknown (and "%n", which would write through an argument): shown as written.
            out += L'%';
            // Flags, width and length are not repeated: "%5y" gives "%y". The conversion itself
            // takes no argument.
            out += conversion;
            break;
        }
    }
    va_end(args);
    return out;
}

std::wstring formatWindowsStyle(NarrowDecoder decode, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = formatWindowsStyleV(decode, format, args);
    va_end(args);
    return text;
}

}  // namespace kvn
