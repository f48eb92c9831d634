#include "core/download_texts.h"
#include "core/message_catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvn::FormatArgument;

TEST(DownloadTexts, PlainHttpLocations) {
    struct Case {
        const char* location;
        bool plain;
    };
    const Case cases[] = {
        {"http://example.test/jre.tar.gz", true}, {"HTTP://example.test/", true}, {"  hTtP://x", true},
        {"https://example.test/jre.tar.gz", false}, {"ftp://example.test/jre.tar.gz", false}, {"http:/x", false},
        {"httpx://x", false}, {"", false}, {"http", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::isPlainHttpLocation(std::string(c.location)), c.plain) << c.location;
        const std::string narrow = c.location;
        EXPECT_EQ(kvn::isPlainHttpLocation(std::wstring(narrow.begin(), narrow.end())), c.plain) << c.location;
    }
}

TEST(DownloadTexts, FormatsThatFitTheProgressArguments) {
    const std::vector<FormatArgument> progress(4, FormatArgument::floatingPoint);
    struct Case {
        const wchar_t* format;
        bool fits;
    };
    const Case cases[] = {
        {L"%.2f MB of %.2f MB (%.1f%%), %.1f KB/s", true},
        {L"%.1f%% done", true},  // fewer conversions than arguments leave the rest unread
        {L"no figures at all, 100%%", true},
        {L"%8.3e %G %-+ #0f %F", true},
        {L"%.2f %.2f %.1f %.1f %.1f", false},  // a fifth argument does not exist
        {L"%s received", false},
        {L"%S received", false},
        {L"%d bytes", false},
        {L"%n", false},
        {L"%*.2f", false},
        {L"%.*f", false},
        {L"%lf", false},
        {L"%I64f", false},
        {L"ends in %", false},
        {L"%.2", false},
        // Width and precision take two digits at most, enough for any real line.
        {L"%99.99f", true},
        {L"%100f", false},
        {L"%.100f", false},
        {L"%999999999f", false},
        {L"%3000000000f", false},
        {L"%.3000000000f", false},
        {L"%00000000000000000000000001f", true},  // zeros are flags, not width digits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::formatFitsArguments(c.format, progress), c.fits) << std::string(c.format, c.format + wcslen(c.format));
    }
}

TEST(DownloadTexts, FormatsThatFitTheBitness) {
    const std::vector<FormatArgument> bitness = {FormatArgument::narrowText};
    EXPECT_TRUE(kvn::formatFitsArguments(L"No %S-bit Java runtime was found.", bitness));
    EXPECT_TRUE(kvn::formatFitsArguments(L"No %hs-bit runtime", bitness));
    EXPECT_TRUE(kvn::formatFitsArguments(L"No runtime was found.", bitness));
    EXPECT_FALSE(kvn::formatFitsArguments(L"No %s-bit runtime", bitness));  // a wide text: not what is passed
    EXPECT_FALSE(kvn::formatFitsArguments(L"%S and %S", bitness));
    EXPECT_FALSE(kvn::formatFitsArguments(L"%p", bitness));
    EXPECT_FALSE(kvn::formatFitsArguments(L"%.2f", bitness));
    EXPECT_FALSE(kvn::formatFitsArguments(L"%2147483647S", bitness));
    EXPECT_TRUE(kvn::formatFitsArguments(L"%-12.10S", bitness));
}

TEST(DownloadTexts, MessagesUsedAsFormatsAreCheckedAgainstTheirOwnArguments) {
    struct Case {
        int32_t id;
        const wchar_t* text;
        bool fits;
    };
    const Case cases[] = {
        {20005, L"No %S-bit runtime; locate or download one.", true},
        {20006, L"No %S-bit runtime; locate one.", true},
        {20006, L"%2147483647S", false},
        {20005, L"%.2f", false},
        {20008, L"%.2f MB of %.2f MB (%.1f%%), %.1f KB/s", true},
        {20008, L"%999999999f", false},
        {20008, L"%S", false},
        // Messages shown as they stand are never formats: any text will do.
        {20001, L"%999999999f %n %S", true},
        {1000, L"100%", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::messageFitsItsArguments(c.id, c.text), c.fits)
            << c.id << " " << std::string(c.text, c.text + wcslen(c.text));
    }
    EXPECT_TRUE(kvn::messageFormatArguments(20008).has_value());
    EXPECT_FALSE(kvn::messageFormatArguments(20001).has_value());
}

TEST(DownloadTexts, ChoiceTextWithVersionBounds) {
    struct Case {
        const char* minimum;
        const char* maximum;
        const wchar_t* expected;
    };
    // An empty bound drops its label as well, and the brackets vanish when both are empty. The
    // byte 0xE4 must arrive as the character U+00E4.
    const Case cases[] = {
        {"", "", L"Offer"},
        {"1.8", "", L"Offer (Minimum: 1.8)"},
        {"", "17", L"Offer (Maximum: 17)"},
        {"1.8", "17", L"Offer (Minimum: 1.8, Maximum: 17)"},
        {"1.8\xE4", "", L"Offer (Minimum: 1.8\u00E4)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::composeRuntimeChoiceText(L"Offer", L"Minimum:", c.minimum, L"Maximum:", c.maximum), c.expected)
            << c.minimum << "|" << c.maximum;
    }
}

TEST(DownloadTexts, ProgressFigures) {
    // Megabytes are counted as 1048576 bytes, but the rate is bytes per millisecond: 1048576 / 512
    // = 2048. Changing the rate to 1024-byte kilobytes would give 2000 and fail here.
    const kvn::DownloadProgress half = kvn::downloadProgress(1u << 20, 2u << 20, 512);
    EXPECT_DOUBLE_EQ(half.receivedMegabytes, 1.0);
    EXPECT_DOUBLE_EQ(half.totalMegabytes, 2.0);
    EXPECT_DOUBLE_EQ(half.percent, 50.0);
    EXPECT_DOUBLE_EQ(half.kilobytesPerSecond, 2048.0);
    EXPECT_EQ(half.barPosition, 50);

    // Past 42 MB a 32-bit product received * 100 would wrap; the figures do not.
    const kvn::DownloadProgress large = kvn::downloadProgress(4000000000u, 4000000001u, 1000);
    EXPECT_NEAR(large.percent, 100.0, 1e-6);
    EXPECT_EQ(large.barPosition, 100);  // single precision rounds the quotient up to 1
    // The bar position is cut, not rounded: 99.9 percent stays at 99, so the bar fills only when
    // the quotient reaches 1.
    EXPECT_EQ(kvn::downloadProgress(999, 1000, 10).barPosition, 99);
    EXPECT_EQ(kvn::downloadProgress(1000, 1000, 10).barPosition, 100);

    // The first update can come within the first millisecond.
    const kvn::DownloadProgress first = kvn::downloadProgress(16384, 100000, 0);
    // Zero elapsed time counts as one millisecond, which avoids a division by zero.
    EXPECT_DOUBLE_EQ(first.kilobytesPerSecond, 16384.0);
}

}  // namespace
