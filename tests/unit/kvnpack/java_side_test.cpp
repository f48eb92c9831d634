// "javaSide": "builtin": the launcher's own kvnruntime.jar becomes the first
// payload file, found beside the stub unless named; the field's mistakes are
// refused naming it.
#include <gtest/gtest.h>

#include <filesystem>

#include "kvnpack.h"
#include "test_support.h"

using namespace kvnpacktest;

namespace {

// The manifest loaded and the jar added as a build does; the first failure.
kvnpack::Status loadWithJavaSide(const TestFolder& folder, const std::string& json, kvnpack::Manifest& manifest,
                                 const std::string& jar) {
    // The manifests name app.jar relative to their own folder, so it is written beside
    // manifest.json before loading; without it a manifest could be refused for a missing file
    // instead of for its javaSide.
    writeFile(folder.path("app.jar"), "application");
    writeFile(folder.path("manifest.json"), json);
    if (kvnpack::Status loaded = kvnpack::loadManifest(folder.path("manifest.json"), manifest); !loaded) return loaded;
    // Without the field the jar's path goes unused and the manifest passes as loaded, so a caller
    // may then name a jar that does not exist.
    if (!manifest.builtinJavaSide) return {};
    if (kvnpack::Status added = kvnpack::addBuiltinJavaSide(manifest, jar); !added) return added;
    // Validation comes last, so that it judges the payload list with the added jar already in it.
    return kvnpack::validateManifest(manifest);
}

TEST(JavaSide, BuiltinAddsTheJarFoundBesideTheStubAsTheFirstPayloadFile) {
    TestFolder folder;
    const std::string stub = folder.path("share/kvn/kvnlauncher.exe");
    writeFile(stub, fakePe());
    writeFile(folder.path("share/kvn/kvnruntime.jar"), "the java side");
    const std::string jar = kvnpack::javaSideBeside(stub);
    // Compared as paths and not as text, so that a difference in how the separators are written
    // does not decide the result.
    EXPECT_EQ(std::filesystem::path(jar), std::filesystem::path(folder.path("share/kvn/kvnruntime.jar")));
    kvnpack::Manifest manifest;
    ASSERT_TRUE(loadWithJavaSide(folder,
                                 R"({"config": {"mainClass": "com.example.Main"}, "javaSide": "builtin",
                                     "payload": [{"name": "app.jar", "file": "app.jar"}]})",
                                 manifest, jar));
    // Asserted because the lines below index both entries. The added jar has to stand before the
    // app.jar that the manifest lists itself.
    ASSERT_EQ(manifest.payload.size(), 2u);
    EXPECT_EQ(manifest.payload[0].name, "kvnruntime.jar");
    EXPECT_EQ(manifest.payload[0].sourcePath, jar);
    EXPECT_EQ(manifest.payload[1].name, "app.jar");
    ASSERT_TRUE(kvnpack::buildInstaller(stub, manifest, folder.path("setup.exe")));
    std::string report;
    ASSERT_TRUE(kvnpack::inspect(folder.path("setup.exe"), report));
    // "the java side" is 13 characters long, so 13 bytes in the report shows that the jar's
    // content went in whole.
    EXPECT_NE(report.find("\"kvnruntime.jar\" 13 bytes"), std::string::npos) << report;
}

TEST(JavaSide, WithoutTheFieldThePayloadIsLeftAsItIs) {
    TestFolder folder;
    kvnpack::Manifest manifest;
    // A payload file may bear the name kvnruntime.jar itself when the field is absent. No
    // missing.jar is written, so passing also shows that the jar is not needed here.
    ASSERT_TRUE(loadWithJavaSide(folder, R"({"payload": [{"name": "kvnruntime.jar", "file": "app.jar"}]})", manifest,
                                 folder.path("missing.jar")));
    EXPECT_FALSE(manifest.builtinJavaSide);
    ASSERT_EQ(manifest.payload.size(), 1u);
    EXPECT_EQ(manifest.payload[0].sourcePath, folder.path("app.jar"));
}

TEST(JavaSide, MistakesAreRefusedNamingTheField) {
    struct Case {
        const char* what;
        const char* json;
        // False only for the row about the missing jar, so that the other rows fail for their own
        // mistake.
        bool jarExists;
        const char* problem;
    };
    const Case cases[] = {
        {"another value", R"({"config": {"mainClass": "M"}, "javaSide": "own"})", true, "must be \"builtin\""},
        {"not a text", R"({"config": {"mainClass": "M"}, "javaSide": true})", true, "must be \"builtin\""},
        {"beside a jar of the payload's own, in any case",
         R"({"config": {"mainClass": "M"}, "javaSide": "builtin",
             "payload": [{"name": "app.jar", "file": "app.jar"}, {"name": "KvnRuntime.JAR", "file": "app.jar"}]})",
         true, "adds the payload file kvnruntime.jar, which payload[1] names too"},
        {"without a main class", R"({"javaSide": "builtin"})", true, "set config mainClass (122)"},
        {"with an empty main class", R"({"config": {"mainClass": ""}, "javaSide": "builtin"})", true,
         "set config mainClass (122)"},
        {"in module mode with the kelvane kind",
         R"({"config": {"mainClass": "m/M", "moduleMode": true, "productKind": "kelvane"}, "javaSide": "builtin"})",
         true, "use productKind orvix or the class path"},
        {"without the jar", R"({"config": {"mainClass": "M"}, "javaSide": "builtin"})", false,
         "(name it with --java-side)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        if (c.jarExists) writeFile(folder.path("kvnruntime.jar"), "jar");
        kvnpack::Manifest manifest;
        const kvnpack::Status status = loadWithJavaSide(folder, c.json, manifest, folder.path("kvnruntime.jar"));
        ASSERT_FALSE(status);
        // rfind from position 0 matches only at the start. loadManifest is not given the jar's
        // path, so a missing jar shows up after loading; the manifest's path in that message has
        // to come from the manifest object.
        EXPECT_EQ(status.error.rfind(folder.path("manifest.json") + ": javaSide: ", 0), 0u) << status.error;
        EXPECT_NE(status.error.find(c.problem), std::string::npos) << status.error;
    }
}

}  // namespace
