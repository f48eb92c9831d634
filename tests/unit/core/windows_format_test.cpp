#include "core/windows_format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

std::wstring upperDecoder(const char* text, size_t length) {
    std::wstring wide = kvn::widenBytes(text, length);
    for (wchar_t& c : wide) c = static_cast<wchar_t>(towupper(c));
    return wide;
}

template <typename... Args>
std::wstring fmt(const wchar_t* format, Args... args) {
    return kvn::formatWindowsStyle(upperDecoder, format, args...);
}

TEST(WindowsFormat, StringConversionsFollowTheWindowsConvention) {
    // The decoder upper-cases, which shows which argument went through it.
    EXPECT_EQ(fmt(L"%s|%S", L"wide", "narrow"), L"wide|NARROW");
    EXPECT_EQ(fmt(L"%ls|%hs|%ws|%lS", L"a", "b", L"c", L"d"), L"a|B|c|d");
    EXPECT_EQ(fmt(L"[%5s][%-5S][%.2s]", L"ab", "cd", L"wxyz"), L"[   ab][CD   ][wx]");
    EXPECT_EQ(fmt(L"%c%C%hc", L'x', 'y', 'z'), L"xYZ");
    EXPECT_EQ(fmt(L"%s %S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
              L"(null) (null)");
    // Widening keeps the value of each byte, so \xE4 becomes U+00E4.
    EXPECT_EQ(kvn::formatWindowsStyle(kvn::widenBytes, L"%S", "\xE4\xFF"), L"\u00E4\u00FF");
}

TEST(WindowsFormat, IntegersOfEveryWidth) {
    EXPECT_EQ(fmt(L"%d %i %u %x %X %o", -5, 7, 4000000000u, 255, 255, 8), L"-5 7 4000000000 ff FF 10");
    EXPECT_EQ(fmt(L"%I64d %I64u %lld", INT64_C(-9000000000), UINT64_C(18000000000000000000), INT64_C(1) << 40),
              L"-9000000000 18000000000000000000 1099511627776");
    EXPECT_EQ(fmt(L"%I32d %Iu %zd", -1, static_cast<size_t>(12), static_cast<ptrdiff_t>(-3)), L"-1 12 -3");
    EXPECT_EQ(fmt(L"[%05d][%-4d][%+d][%*d]", 42, 7, 3, 4, 9), L"[00042][7   ][+3][   9]");
    // The values are cut to their width: 70000 - 65536 = 4464 and 300 - 256 = 44.
    EXPECT_EQ(fmt(L"%hd %hhu", 70000, 300), L"4464 44");
}

TEST(WindowsFormat, FloatsPercentAndOddConversions) {
    // 50.25 is exact in binary, so one decimal is a tie, which goes to the even digit: 50.2.
    EXPECT_EQ(fmt(L"%.2f MB %.1f%%", 1.005e3, 50.25), L"1005.00 MB 50.2%");
    // A lone percent sign at the end is dropped.
    EXPECT_EQ(fmt(L"100%"), L"100");
    // Unsupported conversions are copied as they stand.
    EXPECT_EQ(fmt(L"%n and %q", 1), L"%n and %q");
    EXPECT_EQ(fmt(L"[%d:%d] ", 61, 40), L"[61:40] ");
}

TEST(WindowsFormat, WidthsAndPrecisionsBeyondTheirRangeSaturate) {
    // Digits that overflow an int stop counting at the field limit.
    EXPECT_EQ(fmt(L"%3000000000d|", 1).size(), kvn::kNumberConversionCapacity);
    EXPECT_EQ(fmt(L"%.3000000000d|", 1).size(), kvn::kNumberConversionCapacity);
    EXPECT_EQ(fmt(L"%3000000000S|", "a").size(), static_cast<size_t>(kvn::kFormatFieldLimit) + 1);
    EXPECT_EQ(fmt(L"%.3000000000S|", "abc"), L"ABC|");
    EXPECT_EQ(fmt(L"%*S|", 2147483647, "a").size(), static_cast<size_t>(kvn::kFormatFieldLimit) + 1);
    EXPECT_EQ(fmt(L"%*d|", INT32_MIN, 7), L"7" + std::wstring(kvn::kNumberConversionCapacity - 2, L' ') + L"|");
}

TEST(WindowsFormat, NumbersWiderThanTheBufferKeepWhatWasWritten) {
    // The C libraries differ in what they return for a cut conversion; what
    // arrives is what the buffer holds, never more.
    const size_t kept = kvn::kNumberConversionCapacity - 1;
    EXPECT_EQ(fmt(L"%600d|", 7), std::wstring(kept, L' ') + L"|");
    EXPECT_EQ(fmt(L"%-600d|", 7), L"7" + std::wstring(kept - 1, L' ') + L"|");
    EXPECT_EQ(fmt(L"%.600f|", 1.0), L"1." + std::wstring(kept - 2, L'0') + L"|");
    const std::wstring four = fmt(L"%999999999f%999999999f%999999999f%999999999f", 1.0, 2.0, 3.0, 4.0);
    EXPECT_EQ(four, std::wstring(4 * kept, L' '));
    EXPECT_EQ(fmt(L"%511d|", 7), std::wstring(kept - 1, L' ') + L"7|");
}

}  // namespace
