#include "runtime_home.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "module_files.h"
#include "pack_format.h"
#include "platform/handles.h"

namespace standin {

namespace {

// Every folder above the file at path, drive root excluded.
void makeParentDirectories(const std::wstring& path) {
    // The search starts behind the drive root, "C:\". For C:\a\b\f.txt it creates C:\a, then
    // C:\a\b. Results are ignored because a folder may exist already; a real failure shows when
    // the file itself is written.
    for (size_t i = path.find(L'\\', 3); i != std::wstring::npos; i = path.find(L'\\', i + 1)) {
        CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
    }
}

void writeBytes(const std::wstring& path, const std::string& bytes) {
    makeParentDirectories(path);
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        ADD_FAILURE() << "cannot write " << utf8(path) << " (error " << GetLastError() << ")";
    }
}

void copyBinary(const wchar_t* name, const std::wstring& target) {
    makeParentDirectories(target);
    const std::wstring source = standinBinaries() + name;
    if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy " << utf8(source) << " to " << utf8(target) << " (error " << GetLastError() << ")";
    }
}

// The bin folders that get java.exe, in a kit the kit's own and its runtime's.
std::vector<std::wstring> javaBins(const std::wstring& home, HomeKind kind) {
    if (kind == HomeKind::developmentKit) return {home + L"\\bin", home + L"\\jre\\bin"};
    return {home + L"\\bin"};
}

}  // namespace

std::wstring standinBinaries() { return directoryOf(moduleFileName(nullptr)) + L"standin\\"; }

std::wstring runtimeBin(const std::wstring& home, HomeKind kind) {
    return kind == HomeKind::developmentKit ? home + L"\\jre\\bin" : home + L"\\bin";
}

std::wstring jvmLibraryPath(const std::wstring& home, const HomeSetup& setup) {
    switch (setup.jvmFolder) {
        case JvmFolder::client:
            return runtimeBin(home, setup.kind) + L"\\client\\jvm.dll";
        case JvmFolder::server:
            return runtimeBin(home, setup.kind) + L"\\server\\jvm.dll";
        case JvmFolder::none:
            break;
    }
    return {};
}

void configureHome(const std::wstring& home, const HomeSetup& setup) {
    // An empty text means that the configuration cannot be expressed, so the existing files are
    // left as they are.
    const std::string text = configText(setup.config);
    if (text.empty()) {
        ADD_FAILURE() << "the first line of a stand-in java.exe cannot hold a line break";
        return;
    }
    // A kit with a server library gets three copies: in bin, in jre\bin and in jre\bin\server.
    for (const std::wstring& bin : javaBins(home, setup.kind)) writeBytes(bin + L"\\" + fromUtf8(kConfigFileName), text);
    const std::wstring library = jvmLibraryPath(home, setup);
    if (!library.empty()) writeBytes(directoryOf(library) + fromUtf8(kConfigFileName), text);
}

void layOutHome(const std::wstring& home, const HomeSetup& setup) {
    for (const std::wstring& bin : javaBins(home, setup.kind)) {
        copyBinary(L"java.exe", bin + L"\\java.exe");
        // The same binary under a second name, so only the file name tells the two apart in the
        // run records.
        if (setup.javaw) copyBinary(L"java.exe", bin + L"\\javaw.exe");
        if (setup.unpack200) copyBinary(L"unpack200.exe", bin + L"\\unpack200.exe");
    }
    const std::wstring library = jvmLibraryPath(home, setup);
    if (!library.empty()) {
        switch (setup.jvmLibrary) {
            case JvmLibrary::standin:
                copyBinary(L"jvm.dll", library);
                break;
            case JvmLibrary::withoutCreate:
                copyBinary(L"nojni.dll", library);
                break;
            case JvmLibrary::notALibrary:
                writeBytes(library, "not a library\r\n");
                break;
        }
    }
    if (setup.kind == HomeKind::developmentKit && setup.toolsJar) writeBytes(home + L"\\lib\\tools.jar", "tools");
    for (const PackedJar& jar : setup.packedJars) writeBytes(home + L"\\" + jar.jarPath + L".pack", packJar(jar.jarBytes));
    configureHome(home, setup);
}

// The read error is dropped on purpose of the result: a missing runs.log leaves the text empty and
// gives no records, the same as no start.
std::vector<RunRecord> runsIn(const std::wstring& bin) {
    std::string text;
    readWholeFile(bin + L"\\" + fromUtf8(kRunsFileName), text);
    return parseRunRecords(text);
}

std::string transcriptText(const std::wstring& path) {
    std::string text;
    readWholeFile(path, text);
    return text;
}

}  // namespace standin
