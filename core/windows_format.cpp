#include "windows_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace kvn {

std::wstring widenBytes(const char* text, size_t length) {
    std::wstring wide;
    wide.reserve(length);
    for (size_t i = 0; i < length; ++i) wide += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    return wide;
}

namespace {

enum class Length { none, hh, h, l, ll, size, intmax, ptrdiff, longDouble, wide };

struct Spec {
    std::wstring flags;
    int width = -1;
    int precision = -1;
    bool leftAlign = false;
    Length length = Length::none;
};

// One number, formatted by the C library from a spec we rebuilt in standard form.
template <typename T>
void appendNumber(std::wstring& out, const Spec& spec, const wchar_t* lengthText, wchar_t conversion, T value) {
    std::wstring format = L"%" + spec.flags;
    if (spec.width >= 0) format += std::to_wstring(spec.width);
    if (spec.precision >= 0) format += L"." + std::to_wstring(spec.precision);
    format += lengthText;
    format += conversion;
    wchar_t buffer[512];
    int n = std::swprintf(buffer, sizeof buffer / sizeof buffer[0], format.c_str(), value);
    if (n > 0) out.append(buffer, static_cast<size_t>(n));
}

void appendPadded(std::wstring& out, const Spec& spec, std::wstring text) {
    if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) text.resize(spec.precision);
    size_t pad = spec.width > 0 && text.size() < static_cast<size_t>(spec.width) ? spec.width - text.size() : 0;
    if (!spec.leftAlign) out.append(pad, L' ');
    out += text;
    if (spec.leftAlign) out.append(pad, L' ');
}

std::wstring wideArgument(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(L"(null)"); }

std::wstring narrowArgument(NarrowDecoder decode, const char* text) {
    if (!text) return L"(null)";
    size_t length = 0;
    while (text[length]) ++length;
    return decode(text, length);
}

void appendSigned(std::wstring& out, const Spec& spec, wchar_t conversion, va_list& args) {
    switch (spec.length) {
    case Length::hh: appendNumber(out, spec, L"hh", conversion, static_cast<signed char>(va_arg(args, int))); break;
    case Length::h: appendNumber(out, spec, L"h", conversion, static_cast<short>(va_arg(args, int))); break;
    case Length::l: appendNumber(out, spec, L"l", conversion, va_arg(args, long)); break;
    case Length::ll: appendNumber(out, spec, L"ll", conversion, va_arg(args, long long)); break;
    case Length::size: appendNumber(out, spec, L"ll", conversion, static_cast<long long>(va_arg(args, ptrdiff_t))); break;
    case Length::intmax: appendNumber(out, spec, L"j", conversion, va_arg(args, intmax_t)); break;
    case Length::ptrdiff: appendNumber(out, spec, L"t", conversion, va_arg(args, ptrdiff_t)); break;
    default: appendNumber(out, spec, L"", conversion, va_arg(args, int)); break;
    }
}

void appendUnsigned(std::wstring& out, const Spec& spec, wchar_t conversion, va_list& args) {
    switch (spec.length) {
    case Length::hh:
        appendNumber(out, spec, L"hh", conversion, static_cast<unsigned char>(va_arg(args, unsigned)));
        break;
    case Length::h: appendNumber(out, spec, L"h", conversion, static_cast<unsigned short>(va_arg(args, unsigned))); break;
    case Length::l: appendNumber(out, spec, L"l", conversion, va_arg(args, unsigned long)); break;
    case Length::ll: appendNumber(out, spec, L"ll", conversion, va_arg(args, unsigned long long)); break;
    case Length::size: appendNumber(out, spec, L"z", conversion, va_arg(args, size_t)); break;
    case Length::intmax: appendNumber(out, spec, L"j", conversion, va_arg(args, uintmax_t)); break;
    case Length::ptrdiff: appendNumber(out, spec, L"t", conversion, va_arg(args, ptrdiff_t)); break;
    default: appendNumber(out, spec, L"", conversion, va_arg(args, unsigned)); break;
    }
}

// Reads flags, width, precision and length behind a "%"; returns the conversion character.
wchar_t parseSpec(const wchar_t*& p, Spec& spec, va_list& args) {
    while (*p == L'-' || *p == L'+' || *p == L' ' || *p == L'#' || *p == L'0') {
        if (*p == L'-') spec.leftAlign = true;
        spec.flags += *p++;
    }
    if (*p == L'*') {
        spec.width = va_arg(args, int);
        if (spec.width < 0) {
            spec.leftAlign = true;
            spec.flags += L'-';
            spec.width = -spec.width;
        }
        ++p;
    } else if (*p >= L'0' && *p <= L'9') {
        spec.width = 0;
        while (*p >= L'0' && *p <= L'9') spec.width = spec.width * 10 + (*p++ - L'0');
    }
    if (*p == L'.') {
        ++p;
        spec.precision = 0;
        if (*p == L'*') {
            spec.precision = va_arg(args, int);
            if (spec.precision < 0) spec.precision = -1;
            ++p;
        } else {
            while (*p >= L'0' && *p <= L'9') spec.precision = spec.precision * 10 + (*p++ - L'0');
        }
    }
    if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
        spec.length = Length::ll;
        p += 3;
    } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
        p += 3;
    } else if (*p == L'I' || *p == L'z') {
        spec.length = Length::size;
        ++p;
    } else if (p[0] == L'h' && p[1] == L'h') {
        spec.length = Length::hh;
        p += 2;
    } else if (*p == L'h') {
        spec.length = Length::h;
        ++p;
    } else if (p[0] == L'l' && p[1] == L'l') {
        spec.length = Length::ll;
        p += 2;
    } else if (*p == L'l') {
        spec.length = Length::l;
        ++p;
    } else if (*p == L'w') {
        spec.length = Length::wide;
        ++p;
    } else if (*p == L'j') {
        spec.length = Length::intmax;
        ++p;
    } else if (*p == L't') {
        spec.length = Length::ptrdiff;
        ++p;
    } else if (*p == L'L') {
        spec.length = Length::longDouble;
        ++p;
    }
    return *p;
}

}  // namespace

std::wstring formatWindowsStyleV(NarrowDecoder decode, const wchar_t* format, va_list argsIn) {
    va_list args;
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
        Spec spec;
        const wchar_t conversion = parseSpec(p, spec, args);
        const bool narrowLength = spec.length == Length::h || spec.length == Length::hh;
        const bool wideLength = spec.length == Length::l || spec.length == Length::wide;
        switch (conversion) {
        case L'd':
        case L'i': appendSigned(out, spec, conversion, args); break;
        case L'u':
        case L'x':
        case L'X':
        case L'o': appendUnsigned(out, spec, conversion, args); break;
        case L'e':
        case L'E':
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            if (spec.length == Length::longDouble) appendNumber(out, spec, L"L", conversion, va_arg(args, long double));
            else appendNumber(out, spec, L"", conversion, va_arg(args, double));
            break;
        case L'p': appendNumber(out, Spec{}, L"", L'p', va_arg(args, void*)); break;
        case L's':
        case L'S': {
            const bool narrow = narrowLength || (conversion == L'S' && !wideLength);
            if (narrow) appendPadded(out, spec, narrowArgument(decode, va_arg(args, const char*)));
            else appendPadded(out, spec, wideArgument(va_arg(args, const wchar_t*)));
            break;
        }
        case L'c':
        case L'C': {
            const bool narrow = narrowLength || (conversion == L'C' && !wideLength);
            int value = va_arg(args, int);
            if (narrow) {
                char byte = static_cast<char>(value);
                appendPadded(out, spec, decode(&byte, 1));
            } else {
                appendPadded(out, spec, std::wstring(1, static_cast<wchar_t>(value)));
            }
            break;
        }
        case L'\0':
            --p;  // a lone "%" at the end
            break;
        default:
            // Unknown (and "%n", which would write through an argument): shown as written.
            out += L'%';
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
