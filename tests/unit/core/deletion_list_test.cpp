#include "core/deletion_list.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Writes two bytes per character, low byte first, whatever the size of wchar_t. Characters above
// 0xFFFF would lose their upper bits, so test texts must stay below that.
std::string utf16(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((static_cast<unsigned>(c) >> 8) & 0xFF);
    }
    return bytes;
}

// Empty lines must survive because they carry meaning later: one separates files from directories,
// and an empty first line stands for no semaphore. A line end at the very end of the text adds no
// further empty line.
TEST(DeletionList, SplitsLinesAndKeepsEmptyOnes) {
    struct Case {
        const char* name;
        std::wstring text;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"empty file", L"", {}},
        {"LF", L"a\nb\n", {L"a", L"b"}},
        {"CR LF and a last line without end", L"a\r\nb\r\nc", {L"a", L"b", L"c"}},
        {"empty lines separate", L"sem\r\n\r\nx\n\ny", {L"sem", L"", L"x", L"", L"y"}},
        {"first line empty", L"\r\nmode\r\n", {L"", L"mode"}},
        {"several trailing CRs", L"a\r\r\r\nb", {L"a", L"b"}},
        {"CR inside a line stays", L"a\rb\n", {L"a\rb"}},
        {"non-ASCII units", L"C:\\\u65E5\u672C\\f\n", {L"C:\\\u65E5\u672C\\f"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kvn::parseDeletionList(utf16(c.text)), c.lines) << c.name;
    }
}

TEST(DeletionList, LongLinesStayWholeAndAnOddLastByteIsDropped) {
    const std::wstring longLine(9000, L'x');
    // The added byte is half a UTF-16 unit, so it must not turn the last line "z" into something
    // longer.
    const std::vector<std::wstring> lines = kvn::parseDeletionList(utf16(longLine + L"\nz") + "\x41");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], longLine);
    EXPECT_EQ(lines[1], L"z");
}

// Entries listed as resisting keep resisting for resistPasses passes (-1: always).
class FakeActions : public kvn::DeletionActions {
public:
    std::map<std::wstring, int> resistPasses;
    std::set<std::wstring> gone;          // entries that fail and do not exist
    std::set<std::wstring> unschedulable;
    std::set<std::wstring> refused;
    std::vector<std::wstring> waited;
    std::vector<std::wstring> calls;      // "file x", "dir x", "schedule x", "unschedule x", "pause", "overlong"
    std::vector<std::wstring> leftOver;   // "x" or "x (at reboot)"
    int pass = 0;

    void waitForSemaphoreRelease(const std::wstring& name) override { waited.push_back(name); }
    kvn::RemoveOutcome remove(const std::wstring& path, kvn::EntryKind kind) override {
        calls.push_back((kind == kvn::EntryKind::file ? L"file " : L"dir ") + path);
        if (refused.count(path)) return kvn::RemoveOutcome::refused;
        if (gone.count(path)) return kvn::RemoveOutcome::done;
        auto found = resistPasses.find(path);
        if (found == resistPasses.end()) return kvn::RemoveOutcome::done;
        if (found->second < 0 || pass < found->second) return kvn::RemoveOutcome::stillThere;
        return kvn::RemoveOutcome::done;
    }
    bool scheduleAtReboot(const std::wstring& path) override {
        calls.push_back(L"schedule " + path);
        return !unschedulable.count(path);
    }
    void unscheduleAtReboot(const std::wstring& path) override { calls.push_back(L"unschedule " + path); }
    void reportLeftOver(const std::wstring& path, bool scheduled) override {
        leftOver.push_back(scheduled ? path + L" (at reboot)" : path);
    }
    void pause() override {
        calls.push_back(L"pause");
        ++pass;
    }
    void skipOverlongEntry(const std::wstring&) override { calls.push_back(L"overlong"); }

    size_t count(const std::wstring& call) const {
        size_t n = 0;
        for (const std::wstring& c : calls) n += c == call;
        return n;
    }
};

// Builds a complete list around the given entries. The empty line is added even when there are no
// files, so that directories are not taken for files.
std::vector<std::wstring> list(const std::wstring& mode, std::vector<std::wstring> files,
                               std::vector<std::wstring> directories = {}) {
    std::vector<std::wstring> lines = {L"Local\\sem0", mode, L"Reboot now?", L"EOSMARKER", L"Please reboot.",
                                       L"EOSMARKER"};
    lines.insert(lines.end(), files.begin(), files.end());
    lines.push_back(L"");
    lines.insert(lines.end(), directories.begin(), directories.end());
    return lines;
}

// An empty line inside a message belongs to it, so the three lines become "Reboot\n\nnow?". The
// line EOSMARKERx also ends a message, so the marker needs to match only at the start of the line.
// The file entries begin right behind the second marker.
TEST(DeletionPasses, ReadsSemaphoreModeAndBothMessages) {
    FakeActions actions;
    const std::vector<std::wstring> lines = {L"Local\\sem", L"force_reboot", L"Reboot", L"", L"now?",
                                             L"EOSMARKER", L"Cannot", L"EOSMARKERx", L"C:\\f"};
    const kvn::DeletionOutcome outcome = kvn::runDeletionPasses(lines, actions);
    EXPECT_EQ(actions.waited, std::vector<std::wstring>{L"Local\\sem"});
    EXPECT_TRUE(outcome.force);
    EXPECT_TRUE(outcome.reboot);
    EXPECT_EQ(outcome.question, L"Reboot\n\nnow?");
    EXPECT_EQ(outcome.warning, L"Cannot");
    EXPECT_EQ(actions.calls, std::vector<std::wstring>{L"file C:\\f"});
    EXPECT_EQ(outcome.passes, 1);
}

// The mode must match exactly, including case and trailing blanks; other text sets neither flag.
// force_reboot sets both.
TEST(DeletionPasses, ModeLineDecidesTheFlags) {
    struct Case {
        const wchar_t* mode;
        bool reboot, force;
    } cases[] = {
        {L"force_reboot", true, true},
        {L"reboot_deletion", true, false},
        {L"Reboot_Deletion", false, false},
        {L"force_reboot ", false, false},
        {L"none", false, false},
    };
    for (const Case& c : cases) {
        FakeActions actions;
        const kvn::DeletionOutcome outcome = kvn::runDeletionPasses(list(c.mode, {}), actions);
        EXPECT_EQ(outcome.reboot, c.reboot) << c.mode;
        EXPECT_EQ(outcome.force, c.force) << c.mode;
    }
}

// The empty line still takes up the first place, so the mode is read from the second line as
// usual.
TEST(DeletionPasses, EmptyFirstLineSkipsTheSemaphoreWait) {
    FakeActions actions;
    const kvn::DeletionOutcome outcome =
        kvn::runDeletionPasses({L"", L"reboot_deletion", L"q", L"EOSMARKER", L"w", L"EOSMARKER", L"C:\\f"}, actions);
    EXPECT_TRUE(actions.waited.empty());
    EXPECT_TRUE(outcome.reboot);
    EXPECT_EQ(outcome.question, L"q");
    EXPECT_EQ(actions.calls, std::vector<std::wstring>{L"file C:\\f"});
}

// Without a marker the question runs to the end of the list, which leaves the warning empty and no
// entries to delete.
TEST(DeletionPasses, MessagesEndWithTheList) {
    FakeActions actions;
    const kvn::DeletionOutcome outcome = kvn::runDeletionPasses({L"sem", L"force_reboot", L"only a question"}, actions);
    EXPECT_EQ(outcome.question, L"only a question");
    EXPECT_EQ(outcome.warning, L"");
    EXPECT_TRUE(actions.calls.empty());
}

TEST(DeletionPasses, LockedFileInRebootModeIsScheduledInTheLastPass) {
    FakeActions actions;
    actions.resistPasses[L"C:\\locked"] = -1;
    const kvn::DeletionOutcome outcome = kvn::runDeletionPasses(list(L"reboot_deletion", {L"C:\\locked"}), actions);
    EXPECT_EQ(outcome.passes, kvn::kDeletionPasses);
    EXPECT_EQ(actions.count(L"file C:\\locked"), 60u);
    // There is no pause after the last pass, hence one less than the 60 removal attempts.
    EXPECT_EQ(actions.count(L"pause"), 59u);
    EXPECT_EQ(actions.count(L"schedule C:\\locked"), 1u);
    // Scheduling comes after the last removal attempt has failed, so a file that is released late
    // is still deleted directly.
    EXPECT_EQ(actions.calls.back(), L"schedule C:\\locked");
    EXPECT_TRUE(outcome.rebootNeeded);
    // Each pass walks from the start: the wait comes again and returns at once.
    EXPECT_EQ(actions.waited.size(), 60u);
}

TEST(DeletionPasses, WhatTheLastPassSchedules) {
    struct Case {
        const char* name;
        const wchar_t* mode;
        bool directory;
        bool schedulable;
        bool scheduled;
        bool rebootNeeded;
    } cases[] = {
        {"file in reboot mode", L"reboot_deletion", false, true, true, true},
        {"file, scheduling refused", L"reboot_deletion", false, false, true, false},
        // The system would look a folder's name up again at the reboot.
        {"directory in reboot mode", L"force_reboot", true, true, false, false},
        {"file in another mode", L"keep", false, true, false, false},
    };
    for (const Case& c : cases) {
        FakeActions actions;
        const std::wstring path = L"C:\\held";
        actions.resistPasses[path] = -1;
        if (!c.schedulable) actions.unschedulable.insert(path);
        const auto lines = c.directory ? list(c.mode, {}, {path}) : list(c.mode, {path});
        const kvn::DeletionOutcome outcome = kvn::runDeletionPasses(lines, actions);
        EXPECT_EQ(actions.count(L"schedule " + path), c.scheduled ? 1u : 0u) << c.name;
        EXPECT_EQ(outcome.rebootNeeded, c.rebootNeeded) << c.name;
        EXPECT_EQ(outcome.passes, kvn::kDeletionPasses) << c.name;
    }
}

TEST(DeletionPasses, ExtractionEntriesAreScheduledAtOnceAndDoNotHoldThePassesUp) {
    FakeActions actions;
    const std::wstring extraction = L"C:\\temp\\ovx123.tmp_dir1700000000";
    const std::wstring runtime = extraction + L"\\jre\\bin\\jvm.dll";
    const std::wstring held = L"C:\\held";
    actions.resistPasses[extraction] = -1;
    actions.resistPasses[runtime] = -1;
    actions.resistPasses[held] = 3;
    const kvn::DeletionOutcome outcome =
        kvn::runDeletionPasses(list(L"other", {held, runtime}, {extraction}), actions);
    EXPECT_EQ(outcome.passes, 4);
    EXPECT_EQ(actions.count(L"schedule " + runtime), 1u);
    EXPECT_EQ(actions.count(L"file " + runtime), 4u);
    EXPECT_EQ(actions.count(L"schedule " + extraction), 0u);
    EXPECT_EQ(actions.count(L"dir " + extraction), 4u);
    EXPECT_EQ(actions.count(L"schedule " + held), 0u);
    EXPECT_FALSE(outcome.rebootNeeded);
    EXPECT_EQ(actions.leftOver, (std::vector<std::wstring>{runtime + L" (at reboot)", extraction}));
    // Alone it ends the passes at once; a refused scheduling is not asked again.
    FakeActions alone;
    alone.resistPasses[runtime] = -1;
    alone.resistPasses[held] = 2;
    alone.unschedulable.insert(runtime);
    kvn::runDeletionPasses(list(L"other", {runtime}), alone);
    EXPECT_EQ(alone.count(L"file " + runtime), 1u);
    EXPECT_EQ(alone.leftOver, std::vector<std::wstring>{runtime});
    FakeActions twice;
    twice.resistPasses[runtime] = -1;
    twice.resistPasses[held] = 2;
    twice.unschedulable.insert(runtime);
    kvn::runDeletionPasses(list(L"other", {held, runtime}), twice);
    EXPECT_EQ(twice.count(L"file " + runtime), 3u);
    EXPECT_EQ(twice.count(L"schedule " + runtime), 1u);
}

TEST(DeletionPasses, AScheduledEntryThatALaterPassDeletesIsTakenOffTheReboot) {
    FakeActions actions;
    const std::wstring runtime = L"C:\\temp\\ovx1.tmp_dir2\\jvm.dll";
    actions.resistPasses[runtime] = 2;
    actions.resistPasses[L"C:\\slow"] = 4;
    kvn::runDeletionPasses(list(L"other", {L"C:\\slow", runtime}), actions);
    EXPECT_EQ(actions.count(L"schedule " + runtime), 1u);
    EXPECT_EQ(actions.count(L"unschedule " + runtime), 1u);
    EXPECT_EQ(actions.count(L"file " + runtime), 3u);
    EXPECT_TRUE(actions.leftOver.empty());
    // Never for an entry that was not scheduled, nor for one the pass refused.
    FakeActions unscheduled;
    unscheduled.resistPasses[runtime] = 2;
    unscheduled.resistPasses[L"C:\\slow"] = 4;
    unscheduled.unschedulable.insert(runtime);
    kvn::runDeletionPasses(list(L"other", {L"C:\\slow", runtime}), unscheduled);
    EXPECT_EQ(unscheduled.count(L"unschedule " + runtime), 0u);
}

TEST(DeletionPasses, WhatTheLastPassLeavesIsReported) {
    FakeActions actions;
    actions.resistPasses[L"C:\\locked"] = -1;
    actions.resistPasses[L"C:\\refused"] = -1;
    actions.resistPasses[L"C:\\dir"] = -1;
    actions.unschedulable.insert(L"C:\\refused");
    kvn::runDeletionPasses(list(L"reboot_deletion", {L"C:\\locked", L"C:\\refused", L"C:\\gone"}, {L"C:\\dir"}),
                           actions);
    EXPECT_EQ(actions.leftOver,
              (std::vector<std::wstring>{L"C:\\locked (at reboot)", L"C:\\refused", L"C:\\dir"}));
}

TEST(DeletionPasses, DirectoryListedBeforeItsContentsGoesInALaterPass) {
    FakeActions actions;
    // The parent resists while its subdirectory exists: gone in the second pass.
    actions.resistPasses[L"C:\\d"] = 1;
    const kvn::DeletionOutcome outcome =
        kvn::runDeletionPasses(list(L"reboot_deletion", {L"C:\\d\\sub\\f"}, {L"C:\\d", L"C:\\d\\sub"}), actions);
    EXPECT_EQ(outcome.passes, 2);
    // What was removed in the first pass leaves the list, so the second pass tries only the parent
    // again.
    EXPECT_EQ(actions.count(L"file C:\\d\\sub\\f"), 1u);
    EXPECT_EQ(actions.count(L"dir C:\\d\\sub"), 1u);
    EXPECT_EQ(actions.count(L"dir C:\\d"), 2u);
    EXPECT_EQ(actions.count(L"schedule C:\\d"), 0u);
}

// The slow file keeps the run going for three passes, which shows that the other two are not tried
// again. A refused path counts as finished and is not scheduled, even in a reboot mode.
TEST(DeletionPasses, DoneGoneAndRefusedEntriesLeaveTheList) {
    FakeActions actions;
    actions.gone = {L"C:\\gone"};
    actions.refused = {L"C:\\link\\f"};
    actions.resistPasses[L"C:\\slow"] = 2;
    kvn::runDeletionPasses(list(L"reboot_deletion", {L"C:\\gone", L"C:\\link\\f", L"C:\\slow"}), actions);
    EXPECT_EQ(actions.count(L"file C:\\gone"), 1u);
    EXPECT_EQ(actions.count(L"file C:\\link\\f"), 1u);
    EXPECT_EQ(actions.count(L"file C:\\slow"), 3u);
    EXPECT_EQ(actions.count(L"schedule C:\\link\\f"), 0u);
}

TEST(DeletionPasses, OverlongEntriesAreNeverTouched) {
    FakeActions actions;
    // The prefix makes this path three characters longer than the capacity, while the next one has
    // exactly the capacity and is still accepted.
    const std::wstring overlong = L"C:\\" + std::wstring(kvn::kDeletionLineCapacity, L'a');
    const std::wstring longest(kvn::kDeletionLineCapacity, L'b');
    kvn::runDeletionPasses(list(L"reboot_deletion", {overlong, longest}, {overlong}), actions);
    // No pause appears among the calls, so skipped entries do not cause another pass.
    EXPECT_EQ(actions.calls, (std::vector<std::wstring>{L"overlong", L"file " + longest, L"overlong"}));
}

// The first empty line behind the files switches to directories for good. Here one is passed in
// and list() adds another, yet C:\d1 and C:\d2 are both removed as directories and no call is made
// for an empty path.
TEST(DeletionPasses, FurtherEmptyLinesAreSkippedAmongDirectories) {
    FakeActions actions;
    kvn::runDeletionPasses(list(L"x", {L"C:\\f", L""}, {L"C:\\d1", L"", L"", L"C:\\d2"}), actions);
    EXPECT_EQ(actions.calls,
              (std::vector<std::wstring>{L"file C:\\f", L"dir C:\\d1", L"dir C:\\d2"}));
}

// The path needs an ovx part as well as a .tmp_dir part, in lower case. Both may stand in the
// middle, so entries below the extraction directory match too.
TEST(DeletionPasses, ExtractionPatternNeedsBothParts) {
    EXPECT_TRUE(kvn::isExtractionEntry(L"C:\\t\\ovx5.tmp_dir9\\jre\\bin"));
    EXPECT_FALSE(kvn::isExtractionEntry(L"C:\\t\\ovx5_dir9"));
    EXPECT_FALSE(kvn::isExtractionEntry(L"C:\\t\\x.tmp_dir9"));
    EXPECT_FALSE(kvn::isExtractionEntry(L"C:\\t\\OVX5.tmp_dir9"));
}

}  // namespace
