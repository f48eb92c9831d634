// The DataFile's fault table in-process: one built installer, damaged byte by
// byte and cut at every field of its tables, read by the launcher's own
// reader and integrity check, with the exit path and message boxes caught.
// Hundreds of launcher processes would take minutes under Wine; the few whole
// runs that confirm the same endings are in fault_table_test.cpp.
#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/config_ids.h"
#include "fault_support.h"
#include "harness.h"
#include "kvnpack.h"
#include "launcher/datafile.h"
#include "launcher/payload.h"
#include "platform/handles.h"
#include "platform/log.h"
#include "platform/module_path.h"
#include "platform/run_flags.h"
#include "platform/system_calls.h"
#include "platform/tables.h"

namespace {

using kvntest::narrow;

const std::u16string kCorrupted = u"the installer file is damaged";
const std::u16string kStoredCorrupted = u"stored corrupted text";
const std::u16string kInternal = u"internal error {0}";

kvnpack::Manifest smallInstaller() {
    kvnpack::Manifest manifest;
    manifest.config = {{kvn::config::executableKind, "1"}, {10111, "splash text"}, {126, "1.8"}};
    manifest.messages = {{1000, u"setup error"},
                         {1009, kInternal},
                         {20013, u"fault installer"},
                         {20016, kStoredCorrupted},
                         {20018, u"disk full"}};
    // The block without a prefix applies to every locale; the other to none.
    manifest.locales = {{"", {{20016, kCorrupted}}}, {"zz_ZZ", {{20016, u"never shown"}, {1000, u"never"}}}};
    manifest.payload = {{"a.txt", std::string(300, 'a'), ""}, {"lib\\b.jar", std::string(700, 'b'), ""}};
    manifest.archiveBytes = std::string(900, 'z');
    return manifest;
}

// One field of the tables: where it starts in the DataFile, how long it is,
// the text the reader fails with when the file ends before it, and the
// message id whose text the field belongs to (0 for none).
struct Field {
    size_t offset;
    size_t size;
    const char* failure;
    int32_t messageId;
    std::string label;
};

int32_t int32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<int32_t>(value);
}

// The fields of the header and the tables in file order; the payload start
// is the end of the last one.
std::vector<Field> tableFields(const std::string& dataFile) {
    std::vector<Field> fields;
    size_t at = 0;
    auto field = [&](size_t size, const char* failure, int32_t messageId, const std::string& label) {
        fields.push_back({at, size, failure, messageId, label});
        at += size;
    };
    field(4, "Internal Error: readInt", 0, "magic");
    field(4, "Internal Error: readInt", 0, "verify flag");
    field(4, "Internal Error: readInt", 0, "checksum");
    field(8, "Internal Error: readLong", 0, "checked length");
    auto records = [&](const char* section, const char* reader, bool wide) {
        const int32_t count = int32At(dataFile, at);
        field(4, "Internal Error: readInt", 0, std::string(section) + " count");
        for (int32_t i = 0; i < count; ++i) {
            const int32_t id = int32At(dataFile, at);
            const int32_t shown = wide ? id : 0;
            const std::string name = std::string(section) + " " + std::to_string(id);
            field(4, "Internal Error: readInt", shown, name + " id");
            const int32_t length = int32At(dataFile, at);
            field(4, reader, shown, name + " length");
            field(static_cast<size_t>(length), reader, shown, name + " text");
        }
    };
    records("config", "Internal Error: readString", false);
    records("message", "Internal Error: readWString", true);
    const int32_t blocks = int32At(dataFile, at);
    field(4, "Internal Error: readInt", 0, "locale block count");
    for (int32_t block = 0; block < blocks; ++block) {
        const std::string name = "locale block " + std::to_string(block);
        const int32_t prefixLength = int32At(dataFile, at);
        field(4, "Internal Error: readString", 0, name + " prefix length");
        field(static_cast<size_t>(prefixLength), "Internal Error: readString", 0, name + " prefix");
        const int32_t entries = int32At(dataFile, at);
        field(4, "Internal Error: readInt", 0, name + " entry count");
        for (int32_t i = 0; i < entries; ++i) {
            const int32_t id = int32At(dataFile, at);
            // Only the first block applies: its entries are shown texts.
            const int32_t shown = block == 0 ? id : 0;
            const std::string entry = name + " entry " + std::to_string(id);
            field(4, "Internal Error: readInt", shown, entry + " id");
            const int32_t length = int32At(dataFile, at);
            field(4, "Internal Error: readWString", shown, entry + " length");
            field(static_cast<size_t>(length), "Internal Error: readWString", shown, entry + " text");
        }
    }
    return fields;
}

// The launcher's own file, as the reader and the check open it, is the
// damaged copy under test.
std::wstring& damagedCopy() {
    static std::wstring path;
    return path;
}

HANDLE WINAPI openDamagedCopy(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                              DWORD flags, HANDLE templateFile) {
    const std::wstring requested = name ? name : L"";
    const bool own = lstrcmpiW(requested.c_str(), getModulePathWide().c_str()) == 0;
    return CreateFileW(own ? damagedCopy().c_str() : name, access, share, security, disposition, flags, templateFile);
}

struct Ending {
    bool exited = false;
    UINT code = 0;
    std::wstring text;     // the one box shown; empty when none
    std::wstring caption;  // that box's caption
    size_t boxCount = 0;
};

// readDataFile and verifyDataFile over the damaged copy, as a fresh
// launcher process would run them.
Ending readAndCheck() {
    resetTables();
    resetRunFlags();
    resetLog();
    sys::ScopedSystemCall<decltype(&::CreateFileW)> open(sys::kernel32().CreateFileW, &openDamagedCopy);
    faults::ExitCatcher exit;
    faults::BoxRecorder boxes;
    Ending ending;
    try {
        readDataFile({});
        verifyDataFile(nullptr);
    } catch (const faults::ProcessExit& end) {
        ending.exited = true;
        ending.code = end.code;
    }
    ending.boxCount = boxes.boxes().size();
    if (!boxes.boxes().empty()) {
        ending.text = boxes.boxes().back().text;
        ending.caption = boxes.boxes().back().caption;
        EXPECT_TRUE(boxes.boxes().back().windowsPrepared);
    }
    return ending;
}

Ending readAndCheck(const std::string& installer) {
    kvntest::writeFile(damagedCopy(), installer);
    return readAndCheck();
}

// One byte of the damaged copy, written in place: the flips rewrite one byte
// each instead of the whole installer.
void putByte(size_t offset, char value) {
    UniqueHandle file(CreateFileW(damagedCopy().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file.valid());
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    ASSERT_TRUE(SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), &value, 1, &written, nullptr) && written == 1);
}

// The run over the copy with the byte at offset XORed with mask; the copy is intact again afterwards.
Ending readAndCheckFlipped(const std::string& installer, size_t offset, unsigned char mask) {
    putByte(offset, static_cast<char>(installer[offset] ^ mask));
    const Ending ending = readAndCheck();
    putByte(offset, installer[offset]);
    return ending;
}

class DataFileFaults : public testing::Test {
protected:
    void SetUp() override {
        folder_ = kvntest::testFolder();
        damagedCopy() = folder_ + L"\\damaged.exe";
        const std::wstring built = kvntest::buildScenario(folder_, smallInstaller());
        installer_ = kvntest::readFile(built);
        uint64_t start = 0;
        ASSERT_TRUE(kvnpack::endOfLastSection(narrow(built), start));
        dataFileStart_ = static_cast<size_t>(start);
        fields_ = tableFields(installer_.substr(dataFileStart_));
        ASSERT_FALSE(fields_.empty());
        payloadStart_ = fields_.back().offset + fields_.back().size;
    }

    std::wstring folder_;
    std::string installer_;
    size_t dataFileStart_ = 0;
    size_t payloadStart_ = 0;  // relative to the DataFile
    std::vector<Field> fields_;
};

const Field* fieldAt(const std::vector<Field>& fields, size_t offset) {
    for (const Field& field : fields) {
        if (offset >= field.offset && offset < field.offset + field.size) return &field;
    }
    return nullptr;
}

std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

TEST_F(DataFileFaults, IntactInstallerPassesTheReaderAndTheCheck) {
    const Ending ending = readAndCheck(installer_);
    EXPECT_FALSE(ending.exited);
    EXPECT_EQ(ending.boxCount, 0u);
    EXPECT_EQ(payloadStart(), dataFileStart_ + payloadStart_);
    EXPECT_EQ(getMessage(20016), wide(kCorrupted));
}

// Every flip of every byte of the header and the tables ends the run with
// code 1 and one box, but those of the verify flag: the checksum does not
// cover the header, and any flag leaves the data intact (checked when it is
// not 0, unchecked when it is). The box shows a documented text, unless the
// flip hit the very record that holds the text shown: the tables are read
// before they can be checked.
TEST_F(DataFileFaults, EverySingleByteFlipOfTheTablesIsCaught) {
    const std::set<std::wstring> documented = {L"Internal Error: readInt",     L"Internal Error: readLong",
                                               L"Internal Error: readString",  L"Internal Error: readWString",
                                               L"Internal Error: magic",       wide(kCorrupted),
                                               wide(kStoredCorrupted),         L"internal error 34"};
    const unsigned char masks[] = {0x01, 0x80, 0xFF};
    std::ostringstream notCaught;
    std::ostringstream otherText;
    std::map<std::wstring, int> endings;
    size_t flips = 0;
    kvntest::writeFile(damagedCopy(), installer_);
    for (size_t offset = 0; offset < payloadStart_; ++offset) {
        for (const unsigned char mask : masks) {
            const Ending ending = readAndCheckFlipped(installer_, dataFileStart_ + offset, mask);
            ++flips;
            const Field* field = fieldAt(fields_, offset);
            const std::string where = std::to_string(offset) + " (" + (field ? field->label : "?") + ") ^" +
                                      std::to_string(mask);
            if (field && field->label == "verify flag") {
                EXPECT_FALSE(ending.exited) << where;
                continue;
            }
            if (!ending.exited || ending.code != 1 || ending.boxCount != 1) {
                notCaught << "  " << where << ": exited " << ending.exited << " code " << ending.code << " boxes "
                          << ending.boxCount << "\n";
                continue;
            }
            ++endings[ending.text];
            const bool shownTextHit = field && field->messageId != 0 &&
                                      (field->messageId == 20016 || field->messageId == 1009);
            if (!documented.count(ending.text) && !shownTextHit) {
                otherText << "  " << where << ": \"" << narrow(ending.text) << "\"\n";
            }
        }
    }
    std::ostringstream summary;
    for (const auto& [text, count] : endings) summary << "  " << count << " x \"" << narrow(text) << "\"\n";
    EXPECT_EQ(notCaught.str(), "") << "flips not caught:\n" << notCaught.str();
    EXPECT_EQ(otherText.str(), "") << "flips ending with an undocumented text:\n" << otherText.str();
    EXPECT_EQ(flips, payloadStart_ * std::size(masks));
    // Each kind of damage reaches the reader's texts and the check's own.
    EXPECT_GT(endings[wide(kCorrupted)], 0) << summary.str();
    EXPECT_GT(endings[L"Internal Error: magic"], 0) << summary.str();
    EXPECT_GT(endings[L"Internal Error: readString"], 0) << summary.str();
    EXPECT_GT(endings[L"internal error 34"], 0) << summary.str();
    RecordProperty("flips", static_cast<int>(flips));
    std::cout << flips << " flips over " << payloadStart_ << " bytes of header and tables:\n" << summary.str();
}

// A sample of flips in the payload and the installer archive: every 37th
// byte, the first and the last, each caught by the checksum.
TEST_F(DataFileFaults, SampledFlipsInThePayloadAndTheArchiveAreCaught) {
    const size_t dataFileSize = installer_.size() - dataFileStart_;
    std::vector<size_t> offsets = {payloadStart_, dataFileSize - 1};
    for (size_t offset = payloadStart_ + 1; offset < dataFileSize - 1; offset += 37) offsets.push_back(offset);
    std::ostringstream notCaught;
    kvntest::writeFile(damagedCopy(), installer_);
    for (const size_t offset : offsets) {
        const Ending ending = readAndCheckFlipped(installer_, dataFileStart_ + offset, 0x10);
        if (!ending.exited || ending.code != 1 || ending.text != wide(kCorrupted)) {
            notCaught << "  " << offset << ": exited " << ending.exited << " code " << ending.code << " \""
                      << narrow(ending.text) << "\"\n";
        }
    }
    EXPECT_EQ(notCaught.str(), "") << "flips not caught:\n" << notCaught.str();
    EXPECT_GT(offsets.size(), 50u);
}

// A DataFile that ends at any field of the tables stops the reader with the
// text of the field's reader; one that ends at the payload start passes the
// reader and fails the check's read (message 1009 with 34).
TEST_F(DataFileFaults, CutAtEveryFieldEndsWithThatFieldsReader) {
    std::ostringstream wrong;
    size_t cuts = 0;
    auto expectEnding = [&](size_t cut, const std::wstring& expected, const std::string& label) {
        const Ending ending = readAndCheck(installer_.substr(0, dataFileStart_ + cut));
        ++cuts;
        if (!ending.exited || ending.code != 1 || ending.boxCount != 1 || ending.text != expected) {
            wrong << "  cut at " << cut << " (before " << label << "): exited " << ending.exited << " code "
                  << ending.code << " \"" << narrow(ending.text) << "\", expected \"" << narrow(expected) << "\"\n";
        }
    };
    for (const Field& field : fields_) {
        // An empty text is no place to end: the next field's reader meets the end.
        if (field.size == 0) continue;
        const std::wstring failure = kvntest::widen(field.failure);
        expectEnding(field.offset, failure, field.label);
        // Inside a field that is longer than one byte, the same reader fails.
        if (field.size > 1) expectEnding(field.offset + field.size / 2, failure, "the middle of " + field.label);
    }
    expectEnding(payloadStart_, L"internal error 34", "the payload");
    EXPECT_EQ(wrong.str(), "") << wrong.str();
    EXPECT_GT(cuts, fields_.size());
}

// A DataFile cut short behind the record that holds the error caption: the
// reader keeps each record as it reads it, so the box has that caption.
struct CaptionCut {
    const char* name;
    const char* cutInside;  // the field the file ends in, by its label
    const char* failure;
    const char* caption;
};

const CaptionCut kCaptionCuts[] = {
    // Before the messages: the caption is config key 1000.
    {"InTheConfigTableBehindKeyOneThousand", "config 10111 text", "Internal Error: readString", "config caption"},
    // In the locale block that applies, behind its message 1000.
    {"InALocaleBlockBehindMessageOneThousand", "locale block 0 entry 20016 text", "Internal Error: readWString",
     "block caption"},
};

class DataFileCaptionCut : public testing::TestWithParam<CaptionCut> {};

TEST_P(DataFileCaptionCut, TheFatalBoxHasTheCaptionReadBeforeTheCut) {
    const CaptionCut& row = GetParam();
    const std::wstring folder = kvntest::testFolder();
    damagedCopy() = folder + L"\\cut.exe";
    kvnpack::Manifest manifest = smallInstaller();
    manifest.config = {{kvn::config::executableKind, "1"}, {1000, "config caption"}, {10111, "splash text"}};
    manifest.locales = {{"", {{1000, u"block caption"}, {20016, kCorrupted}}}};
    const std::wstring built = kvntest::buildScenario(folder, manifest);
    const std::string installer = kvntest::readFile(built);
    uint64_t start = 0;
    ASSERT_TRUE(kvnpack::endOfLastSection(narrow(built), start));
    const std::vector<Field> fields = tableFields(installer.substr(static_cast<size_t>(start)));
    const Field* cut = nullptr;
    for (const Field& field : fields) {
        if (field.label == row.cutInside) cut = &field;
    }
    ASSERT_NE(cut, nullptr) << row.cutInside;
    ASSERT_GT(cut->size, 1u);
    const Ending ending = readAndCheck(installer.substr(0, static_cast<size_t>(start) + cut->offset + cut->size / 2));
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(ending.code, 1u);
    ASSERT_EQ(ending.boxCount, 1u);
    EXPECT_EQ(ending.text, kvntest::widen(row.failure));
    EXPECT_EQ(ending.caption, kvntest::widen(row.caption));
}

INSTANTIATE_TEST_SUITE_P(Table, DataFileCaptionCut, testing::ValuesIn(kCaptionCuts),
                         [](const testing::TestParamInfo<CaptionCut>& info) { return info.param.name; });

}  // namespace
