// Bad manifests and bad stubs: a clear error naming the file and the field,
// and no output file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#ifdef KVNPACK_SCHEMA_AGREEMENT
#include <sys/wait.h>
#endif

#include "kvnpack.h"
#include "model/manifest_json.h"
#include "test_support.h"

using namespace kvnpacktest;

namespace {

// Refusals that a JSON Schema cannot express: of files, or of values compared
// with one another.
constexpr bool kBeyondTheSchema = true;

// One manifest that must be refused, with two texts that its error must hold. The wording between
// field and problem is left open, so a message may be rephrased there without touching the table.
struct BadManifest {
    const char* what;
    const char* json;
    // As the error writes it: a key in quotes just as the manifest gave it, by name or by id, and
    // a list entry by its index counted from 0.
    const char* field;    // must appear in the error
    const char* problem;  // must appear in the error
    // Left false, the row is also given to the JSON schema when the agreement test is built, and
    // the schema must then refuse it as well. Set it only where files or several values have to be
    // compared.
    bool beyondSchema = false;
};

// Each row should hold a single mistake, since only one error comes back. The texts are raw
// strings, so a doubled backslash is JSON's own escape: "a\\b\\c.jar" is the name a\b\c.jar. A row
// that needs a payload file uses a.jar, which expectRefused writes beside the manifest.
const BadManifest kBadManifests[] = {
    {"unknown key name", R"({"config": {"executableKnd": "1"}})", R"(config."executableKnd")", "unknown config key name"},
    {"key name in the wrong case", R"({"config": {"ExecutableKind": "1"}})", R"(config."ExecutableKind")",
     "did you mean \"executableKind\""},
    {"payload keys set by hand", R"({"config": {"payloadNames": "a.jar"}})", R"(config."payloadNames")",
     "written from the \"payload\" list"},
    {"one key given by id and by name", R"({"config": {"107": "0", "executableKind": "1"}})",
     R"(config."executableKind")", "already given as \"107\""},
    {"config value beyond 8 bits", R"({"config": {"mainClass": "Main€"}})", R"(config."mainClass")",
     "beyond U+00FF"},
    {"value name that the key does not have", R"({"config": {"executableKind": "window"}})",
     R"(config."executableKind")", "executableKind (107, number): allowed values: \"console\" (\"0\")"},
    {"flag that is neither true nor false", R"({"config": {"10005": "yes"}})", R"(config."10005")",
     "singleInstance (10005, boolean): must be true or false"},
    {"number with letters behind it", R"({"config": {"runtimeUnpackedSize": "12MB"}})",
     R"(config."runtimeUnpackedSize")", "runtimeUnpackedSize (151, number): must be a whole number"},
    {"search entry of an unknown kind", R"({"config": {"searchSequence": "R.\\jre;X"}})",
     R"(config."searchSequence")", "the entry \"X\" must begin with one of the letters ABRESY"},
    {"product kind the launcher does not know", R"({"config": {"productKind": "x"}})", R"(config."productKind")",
     "allowed values: \"kelvane\" (\"i\"), \"orvix\" (\"e\")"},
    {"message text that asks for arguments the launcher does not pass",
     R"({"messages": {"downloadProgress": "%.2f MB, %s"}})", R"(messages."downloadProgress")",
     "message 20008 does not fit"},
    {"locale text that asks for a wide text", R"({"locales": [{"prefix": "de", "messages": {"20006": "%s-Bit"}}]})",
     R"(locales[0].messages."20006")", "message 20006 does not fit"},
    {"download digest that is no digest", R"({"config": {"downloadSha256": "e3b0c442"}})",
     R"(config."downloadSha256")", "64 hexadecimal digits"},
    {"config id beyond 32 bits", R"({"config": {"4294967296": "1"}})", R"(config."4294967296")",
     "config id out of range"},
    {"negative config id beyond 32 bits", R"({"config": {"-2147483649": "1"}})", R"(config."-2147483649")",
     "config id out of range"},
    {"config value of the wrong type", R"({"config": {"107": null}})", R"(config."107")", "must be a string"},
    {"message that is neither an id nor a name", R"({"messages": {"caption": "Setup"}})", R"(messages."caption")",
     "a message is given by its id or by a name such as \"errorCaption\""},
    {"message text that is no string", R"({"messages": {"1000": 5}})", R"(messages."1000")", "must be a string"},
    {"locale block without prefix", R"({"locales": [{"messages": {"1000": "x"}}]})", "locales[0].prefix", "missing"},
    {"unknown field in a locale block", R"({"locales": [{"prefix": "de", "msgs": {}}]})", "locales[0].msgs",
     "unknown field"},
    {"missing payload file", R"({"payload": [{"name": "a.jar", "file": "nowhere/a.jar"}]})", "payload[0].file",
     "file not found", kBeyondTheSchema},
    {"payload without file", R"({"payload": [{"name": "a.jar"}]})", "payload[0].file", "missing"},
    {"payload name with two backslashes", R"({"payload": [{"name": "a\\b\\c.jar", "file": "a.jar"}]})",
     "payload[0].name", "more than one backslash"},
    {"duplicate payload names", R"({"payload": [{"name": "a.jar", "file": "a.jar"}, {"name": "A.JAR", "file": "a.jar"}]})",
     "payload[1].name", "already the name of payload[0]", kBeyondTheSchema},
    {"payload name with the list separator", R"({"payload": [{"name": "a;b.jar", "file": "a.jar"}]})",
     "payload[0].name", "separates the payload names"},
    {"payload name leaving the extraction folder", R"({"payload": [{"name": "..\\a.jar", "file": "a.jar"}]})",
     "payload[0].name", "inside the extraction folder"},
    {"payload name with a slash", R"({"payload": [{"name": "lib/a.jar", "file": "a.jar"}]})", "payload[0].name",
     "use \"\\\" for a subfolder"},
    {"payload name with an absolute path", R"({"payload": [{"name": "C:\\a.jar", "file": "a.jar"}]})",
     "payload[0].name", "contains \":\""},
    {"file and folder of one name", R"({"payload": [{"name": "data", "file": "a.jar"}, {"name": "DATA\\x.txt", "file": "a.jar"}]})",
     "payload[1].name", "needs the folder \"DATA\", which payload[0] (\"data\") is as a file", kBeyondTheSchema},
    {"folder and file of one name", R"({"payload": [{"name": "lib\\a.jar", "file": "a.jar"}, {"name": "LIB", "file": "a.jar"}]})",
     "payload[1].name", "\"LIB\" is a file, where payload[0] (\"lib\\a.jar\") needs a folder", kBeyondTheSchema},
    {"a file jre beside the runtime archive", R"({"payload": [{"name": "jre.tar.gz", "file": "a.jar"}, {"name": "JRE", "file": "a.jar"}]})",
     "payload[1].name", "\"JRE\" is a file, where payload[0] (\"jre.tar.gz\") is unpacked into a folder", kBeyondTheSchema},
    {"the runtime archive beside a file jre", R"({"payload": [{"name": "Jre", "file": "a.jar"}, {"name": "JRE.tar.gz", "file": "a.jar"}]})",
     "payload[1].name", "is unpacked into the folder \"jre\", which payload[0] (\"Jre\") is as a file", kBeyondTheSchema},
    {"empty payload name", R"({"payload": [{"name": "", "file": "a.jar"}]})", "payload[0].name", "is empty"},
    {"progress line with a width the launcher refuses", R"({"messages": {"20008": "%999999999f MB"}})",
     R"(messages."20008")", "message 20008 does not fit"},
    {"progress line with a fifth figure", R"({"messages": {"20008": "%.2f %.2f %.1f %.1f %.1f"}})",
     R"(messages."20008")", "message 20008 does not fit"},
    {"offer in a locale block padded without bound",
     R"({"locales": [{"prefix": "", "messages": {}}, {"prefix": "de", "messages": {"20005": "%2147483647S"}}]})",
     R"(locales[1].messages."20005")", "message 20005 does not fit"},
    {"missing archive", R"({"archive": "installer.dat"})", "archive", "file not found", kBeyondTheSchema},
    {"verify that is no boolean", R"({"verify": "yes"})", "verify", "must be true or false"},
    {"misspelt top-level field", R"({"paylaod": []})", "paylaod", "unknown field (did you mean \"payload\"?)"},
    {"not JSON", "{\"config\": {\n  \"107\": \"0\",\n}}", "not valid JSON", "line 3"},
    {"a comment", "{\"config\": {\n  // the caption\n  \"1000\": \"Setup\"}}", "not valid JSON",
     "JSON has no comments: remove the \"//\" or \"/*\" at line 2, column 3"},
    {"a block comment", R"({"verify": true /* for now */})", "not valid JSON", "JSON has no comments"},
    {"minimum as a comparison", R"({"config": {"minimumJavaVersion": ">=21"}})", R"(config."minimumJavaVersion")",
     "minimumJavaVersion (126, text): \">=21\" is not a version the launcher reads as meant: it reads it as 0;"},
    {"maximum with a word", R"({"config": {"127": "17-ea"}})", R"(config."127")", "it reads it as 17.0;"},
    {"bound without a number", R"({"config": {"minimumJavaVersion": "._"}})", R"(config."minimumJavaVersion")",
     "holds no number"},
    {"minimum above the maximum", R"({"config": {"maximumJavaVersion": "1.8", "126": "11"}})", R"(config."126")",
     "the minimum \"11\" is above the maximum \"1.8\": no runtime meets both", kBeyondTheSchema},
    {"minimum above the maximum in a later part", R"({"config": {"126": "1.8.0_202", "127": "1.8.0_191"}})",
     R"(config."126")", "is above the maximum", kBeyondTheSchema},
    {"abbreviated key name", R"({"config": {"minJavaVersion": "11"}})", R"(config."minJavaVersion")",
     "unknown config key name (did you mean \"minimumJavaVersion\"?)"},
    {"misspelt message name", R"({"messages": {"errCaption": "Setup"}})", R"(messages."errCaption")",
     "(did you mean \"errorCaption\"?)"},
    {"placeholder in the bitness offer", R"({"messages": {"noRuntimeLocate": "No {0}-bit Java found."}})",
     R"(messages."noRuntimeLocate")", "message 20006 is filled in through its \"%\" conversions, not \"{0}\""},
    {"placeholder in a locale's progress line",
     R"({"locales": [{"prefix": "fr", "messages": {"20008": "{0} Mo"}}]})", R"(locales[0].messages."20008")",
     "message 20008 is filled in through its \"%\" conversions"},
    {"locale tag with a script", R"({"locales": [{"prefix": "zh-Hant-TW", "messages": {}}]})", "locales[0].prefix",
     "\"zh-Hant-TW\" names a script, which the launcher's locale names do not: use \"zh_TW\""},
    {"Norwegian by its BCP 47 language", R"({"locales": [{"prefix": "nb-NO", "messages": {}}]})",
     "locales[0].prefix", "\"nb-NO\" has no single launcher name"},
    {"version that is no version", R"({"version": {"fileVersion": "1.2.3-SNAPSHOT"}})", "version.fileVersion",
     "\"1.2.3-SNAPSHOT\" is no version"},
    {"number beyond 32 bits", R"({"config": {"runtimeUnpackedSize": 3000000000}})", R"(config."runtimeUnpackedSize")",
     "must be a whole number (-2147483648 to 2147483647)"},
    {"download digest with its algorithm's name", R"({"config": {"downloadSha256": "sha256:abc"}})",
     R"(config."downloadSha256")", "64 hexadecimal digits"},
    {"locale tag with a numeric region", R"({"locales": [{"prefix": "es-419", "messages": {}}]})",
     "locales[0].prefix", "\"es-419\" has no launcher form"},
    {"not an object", R"(["config"])", "(top level)", "must be a JSON object"},
};

// Loads the manifest text as <folder>/manifest.json (beside a stub and "a.jar")
// and builds from it: the error must name the manifest, the field and the
// problem, and no output may appear.
void expectRefused(const TestFolder& folder, const std::string& json, const std::string& field,
                   const std::string& problem) {
    const std::string stub = folder.path("launcher.exe");
    const std::string manifestPath = folder.path("manifest.json");
    const std::string out = folder.path("setup.exe");
    writeFile(stub, fakePe());
    // Present for the rows whose payload names a.jar, so that they are refused for the fault they
    // show and not for a missing file.
    writeFile(folder.path("a.jar"), "jar");
    writeFile(manifestPath, json);
    kvnpack::Manifest manifest;
    kvnpack::Status status = kvnpack::loadManifest(manifestPath, manifest);
    // Some faults may be found on loading and others only on building. The build runs only after a
    // successful load, so status holds the first refusal from either step.
    if (status) status = kvnpack::buildInstaller(stub, manifest, out);
    // A failed ASSERT leaves only this function, so the caller's loop goes on with its next row.
    ASSERT_FALSE(status);
    // rfind from position 0 asks whether the error starts with the manifest's path, which a find
    // anywhere in the text would not show.
    EXPECT_EQ(status.error.rfind(manifestPath + ": ", 0), 0u) << status.error;
    EXPECT_NE(status.error.find(field), std::string::npos) << status.error;
    EXPECT_NE(status.error.find(problem), std::string::npos) << status.error;
    // Callers use one folder for many manifests, so setup.exe must not be there from an earlier
    // build either. A test that builds successfully first needs another folder for its refusals.
    EXPECT_FALSE(fileExists(out));
}

TEST(ManifestErrors, EachBadManifestNamesFileAndFieldAndLeavesNoOutput) {
    TestFolder folder;
    for (const auto& bad : kBadManifests) {
        // The checks sit in a shared helper, so a failure there gives the same place for every
        // row; the trace tells which row it was.
        SCOPED_TRACE(bad.what);
        expectRefused(folder, bad.json, bad.field, bad.problem);
    }
}

// Like BadManifest, but the manifest text is read from a seed file, so the same bytes serve the
// fuzzer and these tests.
struct SeedCase {
    const char* seed;  // in tests/fuzz/seeds/kvnpack/manifest
    // Begins with ": " in each row, so that the field is matched from its start: ": verify: "
    // would not be found in an error about a field that merely ends in verify.
    const char* field;
    const char* problem;
    bool beyondSchema = false;
};

// Manifests that a hostile user would try; the fuzzing seeds hold them.
const SeedCase kRefusedSeeds[] = {
    // A schema sees the document that a JSON reader makes, which keeps one of the two.
    {"duplicate_config_id.json", R"(: config."107": )", "given twice (at line 4, column 9; first at line 3, column 9)",
     kBeyondTheSchema},
    {"duplicate_message_id.json", R"(: messages."1000": )",
     "given twice (at line 5, column 10; first at line 3, column 10)", kBeyondTheSchema},
    {"duplicate_verify.json", ": verify: ", "given twice (at line 1, column 25; first at line 1, column 9)",
     kBeyondTheSchema},
    {"duplicate_locale_message.json", R"(: locales[0].messages."20007": )", "given twice (at line 3", kBeyondTheSchema},
    {"duplicate_payload_field.json", ": payload[0].name: ", "given twice (at line 3, column 45; first at line 3",
     kBeyondTheSchema},
    {"nested_too_deep.json", ": locales[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: ",
     "nested deeper than 16 levels (at line 1, column 28)"},
    {"name_trailing_dot.json", R"(: payload[1].name: "a." has a part that ends with a dot or a space)",
     "which Windows drops"},
    {"name_trailing_space.json", R"(: payload[1].name: "a " has a part that ends with a dot or a space)",
     "which Windows drops"},
    {"name_device.json", R"(: payload[0].name: "CON" has the part "CON")", "which Windows takes for a device"},
    {"name_device_in_folder.json", R"(: payload[0].name: "lib\nul.txt" has the part "nul.txt")",
     "which Windows takes for a device"},
    {"name_serial_port.json", R"(: payload[0].name: "com1.log" has the part "com1.log")", "takes for a device"},
    {"name_printer_port.json", R"(: payload[0].name: "LPT9" has the part "LPT9")", "takes for a device"},
    {"name_part_too_long.json", ": payload[0].name: ", "has a part of 256 characters; Windows allows at most 255"},
};

TEST(ManifestErrors, KnownFaultSeedsAreRefusedNamingFieldAndPlace) {
    TestFolder folder;
    for (const auto& c : kRefusedSeeds) {
        SCOPED_TRACE(c.seed);
        // The seed is copied to manifest.json before loading, so the error names that path and not
        // the seed's own file name.
        expectRefused(folder, seed(std::string("manifest/") + c.seed), c.field, c.problem);
    }
}

// The seeds that these tests or the input-file tests expect refused.
std::set<std::string> refusedSeedNames() {
    // Seeds refused by tests elsewhere, listed by hand. A new seed that must be refused belongs
    // here or in kRefusedSeeds; otherwise it is taken as sound and the test that builds each sound
    // seed fails on it.
    std::set<std::string> refused = {"input_device.json", "input_named_pipe.json", "input_proc_file.json",
                                     "input_windows_device.json", "archive_named_pipe.json"};
    for (const auto& c : kRefusedSeeds) refused.insert(c.seed);
    return refused;
}

// The seed manifests that are sound: named ".json" and not refused.
std::vector<std::string> soundSeedNames() {
    const std::set<std::string> refused = refusedSeedNames();
    std::vector<std::string> names;
    for (const std::string& name : seedNames("manifest")) {
        // The length is tested first because size() - 5 would wrap around for a shorter name and
        // compare would throw: "a.js" has 4 characters. Files without the ending ".json" are
        // passed over, not reported.
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0 || refused.count(name)) continue;
        names.push_back(name);
    }
    return names;
}

// Every seed manifest is sound and builds an installer that reads back, or
// is one that these tests or the input-file tests expect refused.
TEST(ManifestErrors, EverySeedManifestBuildsOrIsAKnownRefusal) {
    TestFolder folder;
    const std::string stub = folder.path("launcher.exe");
    const std::string manifestPath = folder.path("manifest.json");
    const std::string out = folder.path("setup.exe");
    writeFile(stub, fakePe());
    // The one payload file that is put beside the manifest here; a sound seed that names another
    // file in this folder would fail the build.
    writeFile(folder.path("a.jar"), "jar");
    size_t built = 0;
    for (const std::string& name : soundSeedNames()) {
        SCOPED_TRACE(name);
        writeFile(manifestPath, seed("manifest/" + name));
        kvnpack::Manifest manifest;
        kvnpack::Status status = kvnpack::loadManifest(manifestPath, manifest);
        // Both steps must succeed, and the error of whichever fails first is printed below.
        if (status) status = kvnpack::buildInstaller(stub, manifest, out);
        ASSERT_TRUE(status) << status.error;
        kvn::DataFileTables tables;
        // The DataFile is appended to the stub's bytes, so it begins at the stub's size. Reading
        // it back checks the written form and not only that the build reported success.
        EXPECT_EQ(readTables(readFile(out), fakePe().size(), "de_DE", tables), kvn::DataFileError::none);
        // Removed so that the next seed cannot be judged by the installer of the one before. The
        // path is taken as UTF-8.
        std::filesystem::remove(std::filesystem::u8path(out));
        ++built;
    }
    // Without a lower bound the test would pass with nothing checked if the seed folder were empty
    // or not found.
    EXPECT_GE(built, 2u) << "the sound seeds: tables only, and payload with an archive";
}

// The outer object is a level too, so depth arrays make depth + 1 levels: 15 reach the limit of 16
// and 16 go beyond it. The text stays valid JSON at any depth, so only the nesting can be at
// fault.
std::string nestedLocales(size_t depth) {
    return R"({"locales": )" + std::string(depth, '[') + std::string(depth, ']') + R"(, "verify": true})";
}

TEST(ManifestErrors, NestingBeyondTheLimitIsRefusedHoweverDeep) {
    TestFolder folder;
    // At the limit the reader still reads it, and the manifest's own check speaks.
    expectRefused(folder, nestedLocales(15), "locales[0]", "must be an object with \"prefix\" and \"messages\"");
    // Once a stack overflow; each is refused at the first level too deep.
    for (size_t depth : {16, 10000, 100000}) {
        SCOPED_TRACE(depth);
        // The place is the same for all three depths. The first "[" stands at column 13, so the
        // sixteenth, which opens level 17, stands at column 28. The array at "locales" is the
        // first, hence the sixteenth is reached through fifteen "[0]".
        expectRefused(folder, nestedLocales(depth), ": locales[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: ",
                      "nested deeper than 16 levels (at line 1, column 28)");
    }
}

// The payload list of a manifest built in code; the first refused name is reported.
kvnpack::Status validateNames(const std::vector<std::string>& names) {
    // The content is given in memory and the source path left empty, so no file is needed and only
    // the names can be refused.
    kvnpack::Manifest manifest;
    for (const auto& name : names) manifest.payload.push_back({name, std::string("x"), ""});
    return kvnpack::validateManifest(manifest);
}

TEST(ManifestErrors, NamesThatWindowsTakesForDevicesAreRefusedInEveryForm) {
    // A device name counts in any case, with any ending, with blanks before the dot, and as a
    // folder or a file in one. The bytes B9, B2 and B3 are the superscript digits 1, 2 and 3 in
    // ISO-8859-1, which Windows takes as port numbers too.
    std::vector<std::string> devices = {"CON", "prn", "Aux", "nUl", "nul.txt", "NUL.tar.gz", "nul .txt", "con ",
                                        "lib\\aux", "aux.h\\x.txt", "COM\xB9", "lpt\xB2.log", "LPT\xB3",
                                        "CONIN$", "conout$.txt", "Conout$", "lib\\CLOCK$", "clock$.dat"};
    for (const char* port : {"COM", "LPT", "com", "Lpt"}) {
        // Adds the ten digits for each of the four spellings, 40 names such as "COM0.x"; the digit
        // 0 is refused like the others.
        for (char digit = '0'; digit <= '9'; ++digit) devices.push_back(std::string(port) + digit + ".x");
    }
    for (const auto& name : devices) {
        SCOPED_TRACE(name);
        // Each name gets a manifest of its own, so one refusal cannot hide that another name was
        // let through, and the index in the error is 0.
        const auto status = validateNames({name});
        ASSERT_FALSE(status);
        EXPECT_NE(status.error.find("payload[0].name:"), std::string::npos) << status.error;
        // A trailing blank is a problem of its own; every other name is a device.
        EXPECT_TRUE(status.error.find("which Windows takes for a device") != std::string::npos ||
                    status.error.find("ends with a dot or a space") != std::string::npos)
            << status.error;
    }
    // Near misses that must stay allowed, so that the check is not widened by mistake. A port
    // takes exactly one digit, so "COM10" and "LPT" pass; the part before the first dot must be
    // the whole device name, so "my nul.txt" and ".nul" pass; CONIN, CONOUT and CLOCK count only
    // with their "$"; and B4 is no superscript digit.
    const std::vector<std::string> ordinary = {"COM10", "LPT", "CONSOLE.txt", "con_x", "nula.txt",
                                               "auxiliary.dat", "lib\\com.jar", "my nul.txt", ".nul",
                                               "CONIN", "conout.txt", "CLOCK", "COM\xB4", "LPT\xB9\xB9"};
    for (const auto& name : ordinary) {
        SCOPED_TRACE(name);
        const auto status = validateNames({name});
        EXPECT_TRUE(status) << status.error;
    }
}

TEST(ManifestErrors, NamePartsAreLimitedTo255Characters) {
    // The limit holds for each part between backslashes and not for the whole name: "lib\" with
    // this part is 259 characters long and passes, and the third name below has 510.
    const std::string longest(255, 'n');
    // The folder of the third differs from the first, a file: one name cannot be both.
    EXPECT_TRUE(validateNames({longest, "lib\\" + longest, std::string(255, 'f') + "\\" + longest.substr(1)}));
    // One character too many in a name by itself, in a folder and in a file within a folder. All
    // three give the same count, 256, because the part alone is measured and not the full name.
    for (const auto& name : {longest + "x", longest + "x\\a.jar", "lib\\" + longest + "x"}) {
        const auto status = validateNames({name});
        ASSERT_FALSE(status);
        EXPECT_NE(status.error.find("has a part of 256 characters; Windows allows at most 255"), std::string::npos)
            << status.error;
    }
}

TEST(ManifestErrors, NamesAreComparedWithoutRegardToTheCaseOfLatinLetters) {
    // ISO-8859-1: Ä and ä, Þ and þ; the multiplication and division signs are no letters.
    const auto status = validateNames({"\xC4rger.txt", "lib\\\xFE.bin", "\xE4rger.txt"});
    // C4 and E4 are one letter in two cases, so the third name repeats the first although the
    // bytes differ.
    ASSERT_FALSE(status);
    // The later entry is the one refused, and it is quoted as given, not in a folded case. The
    // unrelated name between them shows that more than neighbours are compared.
    EXPECT_NE(status.error.find("payload[2].name: \"\xE4rger.txt\" is already the name of payload[0]"),
              std::string::npos)
        << status.error;
    // D7 and F7 lie 0x20 apart just as letter pairs do, so folding the whole range would wrongly
    // make them equal. The two names in lib fold Þ alike but differ by the x, and sharing a folder
    // is no clash.
    EXPECT_TRUE(validateNames({"\xD7.txt", "\xF7.txt", "lib\\\xDE.bin", "lib\\x\xFE.bin"}));
}

TEST(ManifestErrors, LibraryManifestIsCheckedBeforeAnythingIsWritten) {
    TestFolder folder;
    const std::string stub = folder.path("launcher.exe");
    const std::string out = folder.path("setup.exe");
    writeFile(stub, fakePe());
    kvnpack::Manifest manifest;
    // An entry carries either its content or a path to read it from. The first is fine, so the
    // error must name index 1, and its file is never created.
    manifest.payload = {{"a.jar", std::string("x"), ""}, {"lib\\b.jar", std::nullopt, folder.path("gone.jar")}};
    const auto status = kvnpack::buildInstaller(stub, manifest, out);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error.find("payload[1].file: file not found: " + folder.path("gone.jar")), std::string::npos)
        << status.error;
    EXPECT_FALSE(fileExists(out));
    std::string dataFile;
    // Serializing without a stub makes the same check, so neither way to write a DataFile accepts
    // the missing file.
    EXPECT_FALSE(kvnpack::serializeDataFile(manifest, dataFile));
}

// A stub that must be refused, with a part of the expected error.
struct BadStub {
    const char* what;
    // A std::string and not a char pointer, because the images hold zero bytes that would end a C
    // string.
    std::string bytes;
    const char* problem;
};

// Works on a copy, so the caller's image stays whole for the next row. The offset must lie inside
// the bytes.
std::string withByte(std::string bytes, size_t offset, char value) {
    bytes[offset] = value;
    return bytes;
}

TEST(StubErrors, StubsThatAreNoPlainPeImageAreRefused) {
    TestFolder folder;
    const std::string pe = fakePe();
    std::string earlierInstaller;
    {
        kvnpack::Manifest manifest;
        manifest.config = {{107, "0"}};
        ASSERT_TRUE(kvnpack::serializeDataFile(manifest, earlierInstaller));
        // What a finished installer looks like: a stub with a DataFile behind it. Using one as the
        // stub again must be refused.
        earlierInstaller = pe + earlierInstaller;
    }
    // The offsets follow the PE format. The four bytes at 3C say where the PE header starts, 40 in
    // the fake image. Setting the byte at 3D to 70 therefore points to 7000 or beyond, past the
    // end of the file; 41 is the "E" of the signature, and 46 is the low byte of the section
    // count. Cutting one byte is enough to make the last section incomplete, since the image ends
    // exactly where that section does.
    const BadStub stubs[] = {
        {"a text file", "#!/bin/sh\necho hello\n", "not a PE file: no MZ header"},
        {"an empty file", "", "not a PE file: no MZ header"},
        {"MZ without PE signature", withByte(pe, 0x41, 'X'), "not a PE file: no PE signature"},
        {"PE header beyond the file", withByte(pe, 0x3D, 0x70), "PE header lies beyond the end"},
        {"no sections", withByte(pe, 0x46, 0), "not a PE file: no sections"},
        {"section table cut short", pe.substr(0, 0x150), "section table is cut short"},
        {"file shorter than its last section", pe.substr(0, pe.size() - 1), "has only"},
        {"a symbol table behind the last section", pe + std::string(300, 'S'), "300 bytes follow the last section"},
        {"an earlier DataFile", earlierInstaller, "follow the last section"},
    };
    for (const auto& bad : stubs) {
        SCOPED_TRACE(bad.what);
        const std::string stub = folder.path("stub.exe");
        const std::string out = folder.path("setup.exe");
        writeFile(stub, bad.bytes);
        kvnpack::Manifest manifest;
        // Both ways of adding data to a stub must refuse it alike. The list is filled before the
        // loop body runs, so both calls are done by the time the output is first looked for.
        for (const auto& status :
             {kvnpack::buildInstaller(stub, manifest, out), kvnpack::appendRaw(stub, "raw", out)}) {
            ASSERT_FALSE(status);
            // The fault lies in the stub, so its path must open the message, where a bad
            // manifest's error opens with the manifest's path.
            EXPECT_EQ(status.error.rfind(stub + ": ", 0), 0u) << status.error;
            EXPECT_NE(status.error.find(bad.problem), std::string::npos) << status.error;
            EXPECT_FALSE(fileExists(out));
        }
    }
}

TEST(StubErrors, MissingStubIsNamed) {
    TestFolder folder;
    // An empty manifest is valid, so the missing stub is the only thing left to refuse.
    const auto status = kvnpack::buildInstaller(folder.path("none.exe"), {}, folder.path("setup.exe"));
    ASSERT_FALSE(status);
    EXPECT_NE(status.error.find("file not found: " + folder.path("none.exe")), std::string::npos) << status.error;
    EXPECT_FALSE(fileExists(folder.path("setup.exe")));
}

TEST(StubErrors, EndOfLastSectionIsBehindTheLastTableEntry) {
    TestFolder folder;
    // With three sections the end must come from the last entry of the table; a reader that
    // stopped at the first would still pass with one.
    for (int sections : {1, 3}) {
        const std::string stub = folder.path("stub" + std::to_string(sections) + ".exe");
        writeFile(stub, fakePe(sections));
        uint64_t end = 0;
        ASSERT_TRUE(kvnpack::endOfLastSection(stub, end));
        // The headers and each section of the fake image take 0x200 bytes, so one section ends at
        // 0x400 and three end at 0x800.
        EXPECT_EQ(end, 0x200u + 0x200u * sections);
    }
}

}  // namespace

namespace {

// A download over plain http is allowed, but a build without a digest for it says so.
TEST(ManifestWarnings, PlainHttpDownloadWithoutDigest) {
    // Of the right form, 64 hexadecimal digits. Nothing is downloaded here, so it need not match
    // any file.
    const std::string digest(64, 'a');
    struct Case {
        // A list of pairs and not a map, so that one id can be given twice, as the last row does.
        std::vector<std::pair<int32_t, std::string>> config;
        bool warned;
    };
    // Key 150 holds the address and 167 the digest. The scheme is recognized in any case, and an
    // empty digest counts as none. The last row can only be made in code, because a manifest file
    // that gives an id twice is refused.
    const Case cases[] = {
        {{}, false},
        {{{150, "http://downloads.example/jre.tar.gz"}}, true},
        {{{150, "HTTP://downloads.example/jre.tar.gz"}}, true},
        {{{150, "https://downloads.example/jre.tar.gz"}}, false},
        {{{150, "http://downloads.example/jre.tar.gz"}, {167, digest}}, false},
        {{{150, "http://downloads.example/jre.tar.gz"}, {167, ""}}, true},
        // the later record of an id is the one the launcher reads
        {{{150, "https://a.example/"}, {150, "http://a.example/"}}, true},
    };
    for (const Case& c : cases) {
        kvnpack::Manifest manifest;
        manifest.config = c.config;
        const std::vector<std::string> warnings = kvnpack::manifestWarnings(manifest);
        // The exact number is compared, so neither a second warning nor one for a sound address
        // goes unnoticed. The address printed on failure is that of the last record.
        EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << (c.config.empty() ? "" : c.config.back().second);
        if (!warnings.empty()) {
            EXPECT_NE(warnings[0].find("will not be checked"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

// The greatest length that a config value may have, with both ways to address its key, since a
// manifest file and a manifest made in code name it differently.
struct ValueLimit {
    // May be the id in digits as well, as for "10121"; the error quotes it in this form.
    const char* key;  // as the manifest names it
    int32_t id;
    size_t longest;  // characters the launcher's buffer holds
};

// Rows for the three lengths in use, 199, 1999 and 5999. When the agreement test is built it tries
// each row at its limit and one beyond, so a changed limit must be changed in the schema too.
const ValueLimit kValueLimits[] = {
    {"programArguments", 124, 1999},     {"splashStatusText", 10111, 1999}, {"splashStatusColor", 10114, 1999},
    {"splashVersionText", 10118, 1999},  {"10121", 10121, 1999},            {"jvmSubdirectory", 152, 199},
    {"mainClass", 122, 5999},            {"nativeLibraryDirectory", 10004, 5999},
    {"minimumJavaVersion", 126, 5999},   {"1000", 1000, 5999},              {"10204", 10204, 5999},
};

// For the key mainClass and the length 3 this gives {"config": {"mainClass": "vvv"}}.
std::string configManifest(const std::string& key, size_t length) {
    return R"({"config": {")" + key + R"(": ")" + std::string(length, 'v') + R"("}})";
}

// A value that the launcher would cut is refused, in a manifest file and in
// a manifest built in code; the longest value that fits is taken.
TEST(ManifestErrors, ConfigValuesLongerThanTheLaunchersBufferAreRefused) {
    TestFolder folder;
    for (const ValueLimit& limit : kValueLimits) {
        SCOPED_TRACE(limit.key);
        // For programArguments this reads "is 2000 characters long; the launcher reads at most
        // 1999 characters of config key 124". The id stands here even when the manifest gave the
        // name.
        const std::string problem = "is " + std::to_string(limit.longest + 1) +
                                    " characters long; the launcher reads at most " + std::to_string(limit.longest) +
                                    " characters of config key " + std::to_string(limit.id);
        expectRefused(folder, configManifest(limit.key, limit.longest + 1),
                      std::string("config.\"") + limit.key + "\"", problem);

        kvnpack::Manifest manifest;
        manifest.config = {{limit.id, std::string(limit.longest, 'v')}};
        EXPECT_TRUE(kvnpack::validateManifest(manifest));
        // The first record, at its limit, stays in place, so the error has to point at the second.
        // A manifest made in code has no key names to quote, hence "config[1]" by position.
        manifest.config.emplace_back(limit.id, std::string(limit.longest + 1, 'v'));
        const kvnpack::Status status = kvnpack::validateManifest(manifest);
        ASSERT_FALSE(status);
        EXPECT_NE(status.error.find("config[1]: " + problem), std::string::npos) << status.error;
    }
}

TEST(ManifestErrors, KeysTheLauncherDoesNotReadHaveNoLimit) {
    kvnpack::Manifest manifest;
    // Ids beyond 10200 may be version-specific option lines, which it reads.
    manifest.config = {{5000, std::string(7000, 'v')}, {141, std::string(7000, 'v')}, {-1, std::string(7000, 'v')}};
    // 7000 characters exceed even the greatest limit in kValueLimits, 5999, so passing shows that
    // none of those limits is applied to these ids. A negative id is accepted as well.
    EXPECT_TRUE(kvnpack::validateManifest(manifest));
}

// A gzip member (the format of the launcher's gzip layer) of bytes.
std::string gzip(const std::string& bytes) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
    // format.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the most that one call can need with the settings made above, so it must
    // follow deflateInit2. With that much room a single deflate finishes the stream.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    // zlib's input pointer is not const by default, but deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // The bound is usually more than was written; without the cut, zero bytes would trail the gzip
    // member.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A tar header block, with or without the ustar magic.
std::string tarHeader(const std::string& name, char type, size_t size, bool magic = true) {
    // A tar header is one block of 512 bytes, and each replace below puts in as many bytes as it
    // takes out, so the fields after it keep their places. The checksum field stays zero; the
    // archive that must pass further down is built from such headers as well.
    std::string block(512, '\0');
    // The name field is 100 bytes long, so a longer name would run into the fields behind it.
    block.replace(0, name.size(), name);
    char field[16];
    // Tar keeps the size as octal digits, here eleven with leading zeros: 1024 becomes
    // "00000002000". The block's own zero byte behind them ends the field.
    std::snprintf(field, sizeof field, "%011o", static_cast<unsigned>(size));
    block.replace(124, 11, field);
    // '0' is a regular file and '5' a directory.
    block[156] = type;
    // The length is given because the magic includes its zero byte, which a plain literal would
    // drop.
    if (magic) block.replace(257, 6, std::string("ustar\0", 6));
    return block;
}

// A directory has no data, so its size is 0 and the next header follows at once.
std::string tarDirectory(const std::string& name, bool magic = true) { return tarHeader(name, '5', 0, magic); }

// A tar entry of a regular file with its data, padded.
std::string tarFile(const std::string& name, const std::string& data) {
    // Data is filled up to whole blocks: 1000 bytes get 24 more. The outer remainder turns 512
    // into 0, so data that already ends on a block, such as 1024 bytes, gets no extra block.
    return tarHeader(name, '0', data.size()) + data + std::string((512 - data.size() % 512) % 512, '\0');
}

// Gives the error, or an empty text if the manifest is accepted. The archive is the second entry,
// so errors about it speak of payload[1].
std::string archiveProblem(const std::string& name, const std::string& content) {
    kvnpack::Manifest manifest;
    manifest.payload = {{"a.jar", std::string("jar"), ""}, {name, content, ""}};
    std::string dataFile;
    return kvnpack::serializeDataFile(manifest, dataFile).error;
}

TEST(ManifestErrors, RuntimeArchiveMustBeAGzipCompressedTar) {
    // A tar archive ends with two blocks of zeros, which are the 1024 bytes.
    const std::string tar = tarDirectory("jre/") + std::string(1024, '\0');
    const std::string gzipped = gzip(tar);
    // The rows go from the outer layer inward. "not a tar archive" is 17 characters long, the
    // count that its error reports. The damaged size starts with a 9, which is no octal digit. The
    // last two rows keep the 10 bytes of the gzip header, so the file looks like gzip and fails
    // only in the compressed data.
    struct Case {
        const char* what;
        std::string content;
        const char* problem;
    } cases[] = {
        {"empty", "", "is not gzip-compressed"},
        {"a plain tar", tar, "is not gzip-compressed"},
        {"a zip", "PK\x03\x04" + std::string(600, 'z'), "is not gzip-compressed"},
        {"gzip of a text", gzip("not a tar archive"), "holds no tar header: its data ends after 17 bytes"},
        {"gzip of a tar without the ustar magic", gzip(tarDirectory("jre/", false)), "holds no tar header"},
        {"gzip of a tar with a damaged size", gzip(tarDirectory("jre/").replace(124, 1, "9")), "holds no tar header"},
        {"gzip cut short", gzipped.substr(0, 12), "is damaged"},
        {"gzip with damaged data", gzipped.substr(0, 10) + std::string(64, '\xFF'), "is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The archive is recognized in any case, and the error repeats the name as it was given.
        for (const char* name : {"jre.tar.gz", "JRE.TAR.GZ"}) {
            const std::string error = archiveProblem(name, c.content);
            EXPECT_NE(error.find(std::string("payload[1].file: the runtime archive \"") + name + "\" " + c.problem),
                      std::string::npos)
                << error;
        }
    }
    // The smallest runtime that the launcher starts passes.
    const std::string runtime = tarDirectory("bin/") + tarFile("bin/java.exe", kvnpacktest::fakePe()) +
                                tarDirectory("bin/server/") + tarFile("bin/server/jvm.dll", kvnpacktest::fakePe()) +
                                std::string(1024, '\0');
    // An empty error means accepted. This also keeps the refusals above honest, as the same
    // helpers build an archive that passes.
    EXPECT_EQ(archiveProblem("jre.tar.gz", gzip(runtime)), "");
    // Only the archive that the launcher unpacks must be one.
    EXPECT_EQ(archiveProblem("lib\\jre.tar.gz", "plain"), "");
    // The whole name has to match: neither the same file name in a subfolder nor one with a
    // further ending is checked as an archive.
    EXPECT_EQ(archiveProblem("jre.tar.gz.bak", "plain"), "");
}

}  // namespace

namespace {

// The warnings of a manifest file: count of them, and each expected text in one of them.
void expectWarnings(const std::string& json, size_t count, const std::vector<std::string>& expected) {
    TestFolder folder;
    const std::string manifestPath = folder.path("manifest.json");
    writeFile(manifestPath, json);
    kvnpack::Manifest manifest;
    const kvnpack::Status loaded = kvnpack::loadManifest(manifestPath, manifest);
    // Warnings belong to a manifest that is accepted, so one that fails to load ends this helper
    // here.
    ASSERT_TRUE(loaded) << loaded.error;
    const std::vector<std::string> warnings = kvnpack::manifestWarnings(manifest);
    // The exact count catches a warning that no expected text mentions, which the loop below could
    // not see.
    EXPECT_EQ(warnings.size(), count) << (warnings.empty() ? "" : warnings.front());
    for (const std::string& text : expected) {
        // The order of the warnings is left open, and two expected texts may be found in the same
        // warning.
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                                [&](const std::string& w) { return w.find(text) != std::string::npos; }))
            << text;
    }
}

// What the launcher would never use is built, but the build says so, naming the field.
TEST(ManifestWarnings, IdsAndLocalesThatTheLauncherNeverUsesAreNamed) {
    struct Case {
        const char* what;
        const char* json;
        // Kept apart from the list of texts because one warning can be checked with two of them,
        // as for "de_de", where the count is 1.
        size_t count;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"keys and messages it reads", R"({"config": {"mainClass": "a.B", "1000": "Setup", "2001": "i"},
           "messages": {"20007": "...", "minimumVersionLabel": "Min"}, "locales": [{"prefix": "", "messages": {}},
           {"prefix": "de", "messages": {}}, {"prefix": "no_NO_NY", "messages": {}}, {"prefix": "iw_IL", "messages": {}}]})",
         0, {}},
        {"a config id it does not read", R"({"config": {"1222": "x", "122": "a.B"}})", 1,
         {R"(config."1222": config id 1222 is none that the launcher reads)"}},
        {"a message id it does not show", R"({"messages": {"20017": "x"}, "locales": [{"prefix": "de", "messages": {"1001": "y"}}]})", 2,
         {R"(messages."20017": message 20017 is none that the launcher shows)",
          R"(locales[0].messages."1001": message 1001 is none)"}},
        {"option lines beyond their count",
         R"({"config": {"versionOptionLineCount": 1, "10201": "11-17", "10202": "-Xss2m", "10203": "*1.8", "10204": "-Xmx1g"}})", 2,
         {R"(config."10203": config id 10203 belongs to version-specific option line 1 (counted from 0), but versionOptionLineCount (10200) is 1)",
          R"(config."10204": config id 10204 belongs to version-specific option line 1)"}},
        {"a prefix in the wrong case", R"({"locales": [{"prefix": "de_de", "messages": {}}]})", 1,
         {R"(locales[0].prefix: no locale that the launcher chooses begins with "de_de", so this block never applies)",
          R"(did you mean "de_DE"?)"}},
        {"Hebrew by its current code", R"({"locales": [{"prefix": "fr", "messages": {}}, {"prefix": "he", "messages": {}}]})", 1,
         {R"(locales[1].prefix: no locale that the launcher chooses begins with "he")", R"(did you mean "iw"?)"}},
        {"a language the launcher has no name for", R"({"locales": [{"prefix": "xx", "messages": {}}]})", 1,
         {R"(locales[0].prefix: no locale that the launcher chooses begins with "xx", so this block never applies)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectWarnings(c.json, c.count, c.warnings);
    }
}

// Builds an installer from a manifest text and reads back what went in. GoogleTest makes a new
// object for each test, so tests share neither folder nor stub.
class ManifestFile : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are initialized from it, and members are
    // initialized in the order of their declaration.
    TestFolder folder;
    std::string stubPath = folder.path("launcher.exe");
    std::string manifestPath = folder.path("manifest.json");
    std::string outPath = folder.path("setup.exe");
    // Gives each test a plain stub; a test that needs resources writes another over it.
    void SetUp() override { writeFile(stubPath, fakePe()); }

    // The installer built from the manifest text, read back for locale.
    kvn::DataFileTables build(const std::string& json, const std::string& locale,
                              std::vector<std::pair<std::string, bool>>* blocks = nullptr) {
        // Overwrites the manifest of an earlier call, so a test may build several times.
        writeFile(manifestPath, json);
        kvnpack::Manifest manifest;
        kvnpack::Status status = kvnpack::loadManifest(manifestPath, manifest);
        if (status) status = kvnpack::buildInstaller(stubPath, manifest, outPath);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns
        // nothing. After a failure the tables returned may be empty.
        EXPECT_TRUE(status) << status.error;
        kvn::DataFileTables tables;
        // When blocks is given, it receives the prefix of each locale block in the DataFile and
        // whether it matched the locale.
        EXPECT_EQ(readTables(readFile(outPath), fakePe().size(), locale, tables, blocks), kvn::DataFileError::none);
        return tables;
    }
};

// A block named as BCP 47 names locales applies where the launcher's name of
// that locale would.
TEST_F(ManifestFile, BcpLocaleTagsAreStoredAsTheLaunchersNames) {
    // The tags are written in mixed case on purpose. Hebrew and Indonesian must be stored under
    // their older codes, iw and in, not only with "_" for "-".
    const std::string json = R"({"messages": {"1000": "Setup"}, "locales": [
        {"prefix": "de-DE", "messages": {"1000": "Einrichtung"}},
        {"prefix": "fr-ca", "messages": {"1000": "Installation"}},
        {"prefix": "he-IL", "messages": {"1000": "hebrew"}},
        {"prefix": "id-ID", "messages": {"1000": "indonesian"}},
        {"prefix": "PT-br", "messages": {"1000": "Instalação"}}]})";
    struct Case {
        const char* locale;
        const char16_t* caption;
    };
    // de_CH must fall back to the general caption: a block for de-DE is stored as "de_DE" and not
    // shortened to "de".
    const Case cases[] = {{"de_DE", u"Einrichtung"}, {"de_CH", u"Setup"}, {"fr_CA", u"Installation"},
                          {"iw_IL", u"hebrew"},      {"in_ID", u"indonesian"}, {"pt_BR", u"Instalação"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        std::vector<std::pair<std::string, bool>> blocks;
        const kvn::DataFileTables tables = build(json, c.locale, &blocks);
        EXPECT_EQ(tables.messages.at(1000), c.caption);
        std::vector<std::string> prefixes;
        for (const auto& [prefix, matched] : blocks) prefixes.push_back(prefix);
        // The stored prefixes are the same whichever locale is read, all five in the manifest's
        // order, so the renaming happens at the build and not when a block is chosen.
        EXPECT_EQ(prefixes, (std::vector<std::string>{"de_DE", "fr_CA", "iw_IL", "in_ID", "pt_BR"}));
    }
}

// A double-clicked installer shows its errors in message boxes, so a
// manifest file that names no kind gets the GUI one; a kind it names stays.
TEST_F(ManifestFile, ExecutableKindDefaultsToTheGuiKind) {
    // 1 is the kind "gui", 0 is "console" and 5 is "gui-console-runtime". The second manifest has
    // no config at all and gets the default too.
    EXPECT_EQ(build(R"({"config": {"mainClass": "a.B"}})", "en").config.at(107), "1");
    EXPECT_EQ(build(R"({"verify": true})", "en").config.at(107), "1");
    EXPECT_EQ(build(R"({"config": {"executableKind": "console"}})", "en").config.at(107), "0");
    // A number in the manifest is stored as text, and giving the key by its id is enough to hold
    // back the default.
    EXPECT_EQ(build(R"({"config": {"107": 5}})", "en").config.at(107), "5");
    // A manifest made in code says what it means: it gets no key it did not give.
    kvnpack::Manifest manifest;
    std::string dataFile;
    // Serialized directly and not through build, which would load a file and so add the default.
    ASSERT_TRUE(kvnpack::serializeDataFile(manifest, dataFile));
    kvn::DataFileTables tables;
    // Read from offset 0, as no stub stands before the data.
    ASSERT_EQ(readTables(dataFile, 0, "en", tables), kvn::DataFileError::none);
    EXPECT_EQ(tables.config.count(107), 0u);
}

TEST_F(ManifestFile, SchemaMemberIsAccepted) {
    // The test writes no such schema file, so the member is accepted without the file being there.
    EXPECT_EQ(build(R"({"$schema": "../docs/manifest.schema.json", "config": {"122": "a.B"}})", "en").config.at(122),
              "a.B");
    // A folder of its own is needed: build has just left setup.exe in the fixture's folder, and
    // expectRefused would take it for the output of a refused manifest.
    TestFolder refusing;
    expectRefused(refusing, R"({"$schema": 1})", "$schema", "must be a string");
}

// Version information holds 16-bit lengths: texts beyond them are refused
// before anything is written, and texts below them read back whole.
TEST_F(ManifestFile, VersionTextsLongerThanVersionInformationHoldsAreRefused) {
    const auto manifest = [](size_t length) {
        return R"({"version": {"fileVersion": "1.0", "productName": "Example", "copyright": ")" +
               std::string(length, 'c') + R"("}})";
    };
    // The texts are stored as UTF-16, two bytes a character: 33000 characters are 66000 bytes,
    // over the limit of 65535, while 32000 are 64000 and leave room for the rest. The refusals
    // come before the build below, since expectRefused wants no setup.exe in the folder.
    expectRefused(folder, manifest(33000), "version.copyright",
                  "the version texts make version information of ");
    expectRefused(folder, manifest(33000), "version.copyright", "bytes; Windows allows at most 65535");
    // Replaces the stub from SetUp, and the plain one that expectRefused wrote, with an image that
    // has a place for resources.
    writeFile(stubPath, fakePeWithResources());
    writeFile(manifestPath, manifest(32000));
    kvnpack::Manifest loaded;
    ASSERT_TRUE(kvnpack::loadManifest(manifestPath, loaded));
    ASSERT_TRUE(kvnpack::buildInstaller(stubPath, loaded, outPath));
    std::string report;
    ASSERT_TRUE(kvnpack::inspect(outPath, report));
    // Finding all 32000 characters in one run shows that the text was not cut.
    EXPECT_NE(report.find(std::string(32000, 'c')), std::string::npos);
}

}  // namespace

#ifdef KVNPACK_SCHEMA_AGREEMENT
namespace {

// docs/manifest.schema.json refuses what kvnpack refuses and accepts what it
// accepts, over kvnpack's own tables of refusals and its sound seeds; only the
// refusals that no schema can express are left out.
TEST(ManifestSchema, JudgesTheManifestsOfKvnpacksTablesAsKvnpackDoes) {
    TestFolder folder;
    writeFile(folder.path("a.jar"), "jar");
    // Both files exist so that the manifests naming them are not refused for a missing file, which
    // a schema cannot judge.
    writeFile(folder.path("a.txt"), "text");
    // Each manifest with kvnpack's verdict on it, as loading it gives.
    kvnpack::detail::Json cases = kvnpack::detail::Json::array();
    const auto add = [&](const std::string& what, const std::string& text) {
        writeFile(folder.path("manifest.json"), text);
        kvnpack::Manifest manifest;
        // The verdict comes from loading alone, with no build. It is taken afresh for each text
        // and not from the tables, so the test compares two judgements and does not repeat an
        // expectation.
        const bool refused = !kvnpack::loadManifest(folder.path("manifest.json"), manifest);
        cases.push_back({{"what", what}, {"text", text}, {"refused", refused}});
    };
    for (const BadManifest& bad : kBadManifests) {
        if (!bad.beyondSchema) add(bad.what, bad.json);
    }
    for (const SeedCase& c : kRefusedSeeds) {
        if (!c.beyondSchema) add(c.seed, seed(std::string("manifest/") + c.seed));
    }
    for (const ValueLimit& limit : kValueLimits) {
        // At the limit and one character beyond it, so that a schema limit that is off by one in
        // either direction shows up as a disagreement for one of the two.
        add(std::string(limit.key) + " at its limit", configManifest(limit.key, limit.longest));
        add(std::string(limit.key) + " beyond its limit", configManifest(limit.key, limit.longest + 1));
    }
    for (const std::string& name : soundSeedNames()) add(name, seed("manifest/" + name));
    // Texts that exercise name forms, numbers given as strings and unused ids. One of them needs
    // the delimiter R"m( because it holds a bracket followed by a quote, which would end a plain
    // raw string.
    for (const char* sound : {
             R"({"$schema": "manifest.schema.json", "config": {"executableKind": "gui", "mainClass": "a.B"}})",
             R"({"locales": [{"prefix": "de-DE", "messages": {"errorCaption": "Einrichtung"}}]})",
             R"({"config": {"minimumJavaVersion": "1.8.0_202", "127": 17, "runtimeUnpackedSize": "-2147483648"}})",
             R"m({"messages": {"20008": "%.2f of %.2f MB (%.1f %%, %.1f KB/s)", "noRuntimeLocate": "No %S-bit"}})m",
             R"({"payload": [{"name": "lib\\COM10.jar", "file": "a.jar"}, {"name": "nula.txt", "file": "a.txt"}]})",
             R"({"config": {"20017": "stored", "1222": 5}, "messages": {"20017": "stored too"}})",
             R"({"version": {"fileVersion": "65535.0.1", "productVersion": ""}})"}) {
        add(sound, sound);
    }
    const std::string casesPath = folder.path("cases.json");
    const std::string outputPath = folder.path("output.txt");
    // With the strict handler a text that is not valid UTF-8 throws instead of being altered, so
    // the script judges exactly the text that kvnpack judged.
    writeFile(casesPath, cases.dump(-1, ' ', false, kvnpack::detail::Json::error_handler_t::strict));
    // The script gets the schema and the cases as arguments, each in single quotes for the shell.
    // Its output and errors go to one file, read back below for the test's message.
    const std::string command = std::string("python3 '") + KVNPACK_SCHEMA_AGREEMENT + "' '" + KVNPACK_MANIFEST_SCHEMA +
                                "' '" + casesPath + "' >'" + outputPath + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = readFile(outputPath);
    // The exit code 77 means that the script could not judge, and its output becomes the reason
    // for skipping. The status must be unpacked first, because system returns a wait status here
    // and not the exit code itself.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << output;
    // A script that was ended by a signal has no exit code and counts as a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

}  // namespace
#endif
