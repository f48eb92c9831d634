#include "core/packed_jars.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(PackedJars, JarNameIsThePackedNameWithoutPack) {
    // Only one suffix comes off, in either case; with nothing before .jar.pack there is no jar
    // name.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"rt.jar.pack", "rt.jar"},
        {"Charsets.JAR.PACK", "Charsets.JAR"},
        {"a b.jar.pack", "a b.jar"},
        {"x.jar.pack.jar.pack", "x.jar.pack.jar"},
        {".jar.pack", std::nullopt},
        {"rt.jar", std::nullopt},
        {"rt.pack", std::nullopt},
        {"rt.jar.pack2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, jar] : cases) EXPECT_EQ(kvn::packedJarName(name), jar) << name;
}

TEST(PackedJars, PackedSuffixIsExactlyDotPackAtTheEnd) {
    const std::pair<const char*, bool> cases[] = {
        {"lib\\rt.jar.pack", true}, {".pack", true}, {"rt.PACK", false},
        {"rt.pack2", false},        {"pack", false}, {"", false},
    };
    for (const auto& [name, packed] : cases) EXPECT_EQ(kvn::hasPackedSuffix(name), packed) << name;
}

TEST(PackedJars, ArgumentsQuoteBothPathsWhole) {
    EXPECT_EQ(kvn::unpackArguments("c:\\my jre\\lib\\rt.jar.pack", "c:\\my jre\\lib\\rt.jar"),
              "-r \"c:\\my jre\\lib\\rt.jar.pack\" \"c:\\my jre\\lib\\rt.jar\"");
}

}  // namespace
