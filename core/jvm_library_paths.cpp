#include "core/jvm_library_paths.h"

#include "core/path_text.h"

namespace kvn {
namespace {

// Only text is lowered, so suffix must be given in lower case.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && asciiLowerCase(text.substr(text.size() - suffix.size())) == suffix;
}

std::optional<std::string> ifItFits(std::string text) {
    if (!fitsTextBuffer(text.size())) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> binDirectoryOf(std::string_view javaExecutable) {
    const size_t nameLength = endsWithIgnoringCase(javaExecutable, "javaw.exe") ? 9 : 8;
    // Keeps the subtraction below from wrapping around. For "c:\jre\bin\java.exe", 19 characters,
    // the separator is at 19 - 8 - 1 = 10.
    if (javaExecutable.size() <= nameLength) return std::nullopt;
    const size_t separator = javaExecutable.size() - nameLength - 1;
    if (javaExecutable[separator] != '\\' && javaExecutable[separator] != '/') return std::nullopt;
    return ifItFits(std::string(javaExecutable.substr(0, separator)));
}

std::optional<std::string> jvmLibraryPath(std::string_view binDirectory, std::string_view subdirectory) {
    std::string path(binDirectory);
    path += '\\';
    path += subdirectory;
    path += "\\jvm.dll";
    return ifItFits(std::move(path));
}

std::optional<std::string> developmentKitJavaExecutable(std::string_view javaExecutable) {
    // No separator is added here, so the directory part has to end in its own.
    return ifItFits(directoryPart(javaExecutable) + "..\\jre\\bin\\java.exe");
}

std::optional<std::wstring> pathWithEntryInFront(std::wstring_view entry, std::wstring_view current) {
    // Counts the semicolon, and ">=" reserves the terminator's place: at most 32766 characters
    // pass.
    if (entry.size() + 1 + current.size() >= kEnvironmentValueCapacity) return std::nullopt;
    std::wstring value(entry);
    value += L';';
    value += current;
    return value;
}

// True for 6.1 and 6.3, false for 6.4 and 10.0.
bool needsUniversalCrtPreload(unsigned long major, unsigned long minor) { return major < 6 || (major == 6 && minor < 4); }

}  // namespace kvn
