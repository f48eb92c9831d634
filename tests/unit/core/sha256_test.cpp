#include "core/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The name becomes part of the generated test name, so it may hold only letters, digits and
// underscores and must be unique in the table.
struct KnownDigest {
    const char* name;
    std::string input;
    const char* hex;
};

// Padding adds one byte and an eight-byte length: 55 input bytes fill a 64-byte block exactly,
// while 56 need a second block.
class Sha256Known : public testing::TestWithParam<KnownDigest> {};

// FIPS 180-4 examples and lengths around the padding boundary (55, 56, 64 bytes).
INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha256Known,
    testing::Values(
        KnownDigest{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        KnownDigest{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        KnownDigest{"twoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        KnownDigest{"fiftyFive", std::string(55, 'a'),
                    "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        KnownDigest{"fiftySix", std::string(56, 'a'),
                    "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        KnownDigest{"sixtyFour", std::string(64, 'a'),
                    "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        KnownDigest{"million", std::string(1000000, 'a'),
                    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const testing::TestParamInfo<KnownDigest>& info) { return std::string(info.param.name); });

TEST_P(Sha256Known, WholeInput) { EXPECT_EQ(kvn::toHex(kvn::sha256(GetParam().input)), GetParam().hex); }

// A download arrives in pieces of any size: every split gives the same digest.
TEST_P(Sha256Known, InPiecesOfEverySize) {
    const std::string& input = GetParam().input;
    // One byte less and one more than a block, then two sizes far above it. For the short inputs
    // the large sizes pass everything in one call.
    std::vector<size_t> pieces = {63, 65, 16384, 16385};
    // Pieces of 1 to 70 bytes hit each fill level of the block buffer. They are left out for the
    // million-byte input, where one-byte pieces alone would take a million calls.
    if (input.size() <= 200) {
        for (size_t piece = 1; piece <= 70; ++piece) pieces.push_back(piece);
    }
    for (size_t piece : pieces) {
        kvn::Sha256 hash;
        // The empty input never enters this loop, so finish has to give the right digest without
        // an update before it. The last piece may be shorter: 55 bytes in pieces of 10 end with 5.
        for (size_t at = 0; at < input.size(); at += piece) {
            hash.update(input.data() + at, std::min(piece, input.size() - at));
        }
        EXPECT_EQ(kvn::toHex(hash.finish()), GetParam().hex) << "pieces of " << piece;
    }
}

TEST(Sha256, StartsOverAfterFinish) {
    kvn::Sha256 hash;
    hash.update("abc", 3);
    // The digest is dropped on purpose; only the reset matters. If state were left over, the
    // second digest would not be that of "abc".
    hash.finish();
    hash.update("abc", 3);
    EXPECT_EQ(kvn::toHex(hash.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Hex, ParsesExactlySixtyFourDigits) {
    const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(kvn::parseSha256Hex(lower));
    EXPECT_EQ(kvn::toHex(*kvn::parseSha256Hex(lower)), lower);
    ASSERT_TRUE(kvn::parseSha256Hex(upper));
    EXPECT_EQ(kvn::toHex(*kvn::parseSha256Hex(upper)), lower);
    ASSERT_TRUE(kvn::parseSha256Hex(" \t" + lower + "\r\n"));

    // The "0x" text is still 64 characters long, so it is the x that must be refused and not the
    // length. Blanks are accepted around the digits but not between them.
    const std::string refused[] = {
        "",
        lower.substr(0, 63),
        lower + "0",
        lower.substr(0, 63) + "g",
        "0x" + lower.substr(2),
        lower.substr(0, 32) + " " + lower.substr(32),
    };
    for (const std::string& text : refused) EXPECT_FALSE(kvn::parseSha256Hex(text)) << "'" << text << "'";
}

}  // namespace
