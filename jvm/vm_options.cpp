#include "jvm/vm_options.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "core/narrow_text.h"
#include "core/path_text.h"
#include "core/vm_option_lines.h"
#include "jvm/variables.h"
#include "platform/canonical_path.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/module_path.h"

namespace {

VmOptionRecord& theRecord() {
    static VmOptionRecord record;
    return record;
}

UniqueFile openForReading(const std::wstring& path) { return UniqueFile(_wfopen(path.c_str(), L"rt")); }

std::string fileText(FILE* file) {
    std::string text;
    char block[65536];
    size_t count;
    while ((count = fread(block, 1, sizeof block, file)) > 0) text.append(block, count);
    return text;
}

// Lines come in the file code page (fileTextToWide); the same page takes
// them back to 8-bit, so every character the page holds survives.
std::string toEightBit(std::wstring_view text) {
    bool failed = false;
    return toFileCodePage(std::wstring(text), failed);
}

std::optional<OptionFile> openBesideExecutable(const std::wstring& executable) {
    // Cuts the four characters of ".exe": for "C:\app\setup.exe" the first try is
    // "C:\app\setup.vmoptions", the second "C:\app\setup.exe.vmoptions". The length test keeps the
    // unsigned subtraction from wrapping on a shorter name.
    const std::wstring withoutSuffix =
        executable.substr(0, executable.size() >= 4 ? executable.size() - 4 : 0) + L".vmoptions";
    UniqueFile file = openForReading(withoutSuffix);
    logInfo(L"vmoptions2: exe %s file: %s, file: %p", executable.c_str(), withoutSuffix.c_str(),
            static_cast<void*>(file.get()));
    if (file) return OptionFile{std::move(file), withoutSuffix};

    const std::wstring withSuffix = executable + L".vmoptions";
    file = openForReading(withSuffix);
    logInfo(L"vmoptions: opts2: %s, file: %p", withSuffix.c_str(), static_cast<void*>(file.get()));
    if (file) return OptionFile{std::move(file), withSuffix};
    return std::nullopt;
}

// Whether a file may be read now: neither already being read further out
// nor nested too deep. Logs why not.
bool mayReadNested(const std::wstring& path, const std::wstring& key, const VmOptionRecord& record) {
    const auto& reading = record.filesBeingRead;
    // Only files still being read further out count, so including the same file twice in
    // succession is allowed.
    if (std::find(reading.begin(), reading.end(), key) != reading.end()) {
        logError(L"option file %s includes itself; it is not read again", path.c_str());
        return false;
    }
    // The file's own key is not pushed yet: with 16 files being read, the 17th is refused.
    if (reading.size() >= kMaxOptionFileDepth) {
        logError(L"option file %s is nested deeper than %d files; it is not read", path.c_str(),
                 static_cast<int>(kMaxOptionFileDepth));
        return false;
    }
    return true;
}

void includeOptionFile(const wchar_t* baseFile, std::wstring_view rawPath, VmOptionRecord& record) {
    const std::wstring raw(rawPath);
    std::wstring expanded = raw;
    // Lines from a file arrive expanded; this serves callers such as addJavaOptionArguments, which
    // expand nothing themselves. The file is opened by its wide name, so the true UTF-16 forms
    // fit.
    expandVariablesWide(expanded, EightBitForms::no);
    logInfo(L"after exp from %s %s", expanded.c_str(), raw.c_str());
    const std::wstring resolved = resolvePathWide(expanded, Base::longForm, baseFile);
    UniqueFile file = openForReading(resolved);
    logInfo(L"adding vmoptions from (%p) <%s> (%s)", static_cast<void*>(file.get()), resolved.c_str(),
            expanded.c_str());
    logInfo(L"adding vmoptions 2");
    readVmOptionsFile(resolved, std::move(file), record);
    logInfo(L"adding vmoptions 3");
}

}  // namespace

VmOptionRecord& vmOptionRecord() { return theRecord(); }

// Assigning in place keeps references from vmOptionRecord valid, but frees the strings that a
// filled VmInitArguments points to.
void resetVmOptionRecord() { theRecord() = VmOptionRecord{}; }

std::optional<OptionFile> openDefaultVmOptionsFile() {
    if (auto file = openBesideExecutable(getModulePathWide())) return file;
    const std::wstring reported = reportedModuleFileName();
    if (reported.empty()) return std::nullopt;
    return openBesideExecutable(reported);
}

void readVmOptionsFile(const std::wstring& path, UniqueFile file, VmOptionRecord& record) {
    if (!file) return;
    const bool named = !path.empty();
    if (named) {
        // Lower case gives spellings that differ only in the case of their letters the same key.
        const std::wstring key = canonicalPathWide(path, Base::longForm, Case::lower);
        if (!mayReadNested(path, key, record)) return;
        record.filesBeingRead.push_back(key);
    }
    const std::string text = fileText(file.get());
    // Closed before the lines are handled, so nested includes do not keep a chain of files open.
    // text has to outlive the loop, since the pieces are views into it.
    file.reset();
    for (std::string_view piece : kvn::optionFileLines(text)) {
        const std::optional<std::string_view> content = kvn::optionLineText(piece);
        if (!content) continue;
        std::wstring line = fileTextToWide(*content);
        expandVariablesWide(line, EightBitForms::yes, kvn::kOptionLineLength + 1);
        addVmOptionLine(named ? path.c_str() : nullptr, line, record);
    }
    // Pairs with the push above: a key left behind would block later includes of this file and
    // count toward the depth.
    if (named) record.filesBeingRead.pop_back();
}

void addVmOptionLine(const wchar_t* baseFile, const std::wstring& line, VmOptionRecord& record) {
    const kvn::OptionLine classified = kvn::classifyOptionLine(line);
    switch (classified.kind) {
    case kvn::OptionLineKind::includeOptions:
        includeOptionFile(baseFile, classified.text, record);
        return;
    case kvn::OptionLineKind::replacementClassPath:
        // A slot holds one value, so a later directive of the same kind replaces the earlier one,
        // whereas options accumulate.
        record.replacementClassPath = toEightBit(classified.text);
        return;
    case kvn::OptionLineKind::prependedClassPath:
        record.prependedClassPath = toEightBit(classified.text);
        return;
    case kvn::OptionLineKind::appendedClassPath:
        record.appendedClassPath = toEightBit(classified.text);
        return;
    case kvn::OptionLineKind::option:
        record.options.push_back(toEightBit(classified.text));
        return;
    }
}

void addVmOptionTokens(const std::vector<std::wstring>& tokens, VmOptionRecord& record) {
    for (const std::wstring& line : kvn::optionTokenLines(tokens)) addVmOptionLine(nullptr, line, record);
}

std::vector<std::string> listFilesWithExtension(const std::string& dir, const std::string& ext) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    UniqueFindHandle find(FindFirstFileA(kvn::filesWithExtensionPattern(dir, ext).c_str(), &entry));
    // A directory without a match and one that cannot be listed both give an empty result.
    if (!find) return names;
    do {
        names.emplace_back(entry.cFileName);
    } while (FindNextFileA(find.get(), &entry));
    return names;
}

bool appendArchivesOfDirectory(std::string& builder, const std::string& dir, const std::string& ext) {
    // An existing directory without archives still counts as found.
    if (!pathExists(dir)) return false;
    for (const std::string& name : listFilesWithExtension(dir, ext)) {
        builder += canonicalPath(dir + "\\" + name, Case::keep);
        builder += ';';
    }
    return true;
}

std::string absolutePathList(const std::string& list, const std::function<void(const std::string&)>& onEntry) {
    std::string result;
    for (std::string_view entry : kvn::listEntries(list)) {
        const std::string absolute = canonicalPath(std::string(entry), Case::keep);
        if (!result.empty()) result += ';';
        result += absolute;
        if (onEntry) onEntry(absolute);
    }
    return result;
}
