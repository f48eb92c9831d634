#include "jvm/variables.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "core/placeholders.h"
#include "jvm/jvm_home.h"
#include "platform/extraction_directory.h"
#include "platform/log.h"
#include "platform/module_path.h"
#include "platform/system_calls.h"
#include "platform/temp_dirs.h"

namespace {

using kvn::Place;

size_t textLength(const char* text) { return std::strlen(text); }
size_t textLength(const wchar_t* text) { return std::wcslen(text); }

// The entries of an environment block, in its own order; none when the block
// cannot be had.
template <typename Char, typename Get, typename Free>
std::vector<std::basic_string<Char>> environmentEntries(Get get, Free release) {
    std::vector<std::basic_string<Char>> entries;
    // get may be null, when there is no such system function to call; that is treated like a
    // failed call.
    Char* block = get ? get() : nullptr;
    if (!block) {
        logError(L"could not read the environment for the expansion (%d)", static_cast<int>(GetLastError()));
        return entries;
    }
    // A block is a run of terminated texts closed by an empty one: A=1 and B=2 are stored as
    // A=1\0B=2\0\0, so each step moves 3 + 1 characters and the second terminator in a row ends
    // the loop. The entries are copied, so the block can be released before returning.
    for (const Char* entry = block; *entry; entry += textLength(entry) + 1) entries.emplace_back(entry);
    release(block);
    return entries;
}

// 8-bit values, as the 8-bit form uses them.
std::string narrowValue(Place place) {
    switch (place) {
    case Place::launcherDirectory:
        return getLauncherDirectory().narrow;
    case Place::extractionDirectory:
        return extractionDirectory();
    case Place::jvmHome:
        return getJvmHome();
    case Place::userTempDirectory:
        return getTempRoot();
    case Place::pathListSeparator:
        break;
    }
    // Reached by pathListSeparator, whose case breaks out of the switch.
    return ";";
}

kvn::WideValue wideValue(Place place, EightBitForms forms) {
    // Just these two places have a wide source; the others, and all of them when 8-bit forms are
    // asked for, yield an 8-bit text inside the WideValue.
    if (forms == EightBitForms::no && place == Place::launcherDirectory) return getLauncherDirectory().wide;
    if (forms == EightBitForms::no && place == Place::userTempDirectory) return getTempRootWide(WhenNoFolder::endRun);
    return narrowValue(place);
}

void logUnusableVariable(const std::wstring& name, size_t length) {
    logError(L"environment variable %s not expanded: its value of %d characters does not fit a text",
             name.c_str(), static_cast<int>(length));
}

void logCut(const std::wstring& placeholder, size_t bufferCapacity) {
    const int capacity = static_cast<int>(bufferCapacity);
    // No placeholder means that the text was too long before anything was expanded.
    if (placeholder.empty()) {
        logError(L"text longer than its buffer of %d characters; cut at its end, nothing expanded", capacity);
    } else {
        logError(L"expanding %s overflows the buffer of %d characters; text cut at its end, nothing more expanded",
                 placeholder.c_str(), capacity);
    }
}

}  // namespace

bool expandVariables(std::string& text) {
    kvn::NarrowHooks hooks;
    hooks.replaced = [](std::string_view placeholder, const std::string& value, std::string_view whole) {
        logInfo(L"expanding2 %S to %S in %S.", std::string(placeholder).c_str(), value.c_str(),
                std::string(whole).c_str());
    };
    hooks.cut = [](std::string_view placeholder, std::string_view) {
        logCut(kvn::widenBytes(placeholder), kvn::kTextCapacity);
    };
    hooks.unusableVariable = [](std::string_view name, size_t length) {
        logUnusableVariable(kvn::widenBytes(name), length);
    };
    // The block must be released by the function of the same form as the one that returned it,
    // here the A pair.
    const auto environment = environmentEntries<char>(sys::kernel32().GetEnvironmentStringsA.get(),
                                                      FreeEnvironmentStringsA);
    return kvn::expandPlaceholders(text, narrowValue, environment, hooks) == kvn::Expansion::complete;
}

bool expandVariablesWide(std::wstring& text, EightBitForms forms, size_t capacity) {
    kvn::WideHooks hooks;
    hooks.replaced = [](std::wstring_view placeholder, const kvn::WideValue& value, std::wstring_view whole) {
        const std::wstring shownPlaceholder(placeholder);
        const std::wstring shownText(whole);
        // The value is 8-bit or wide depending on what wideValue chose, and the format must match:
        // %S takes an 8-bit text here, %s a wide one.
        if (const auto* narrow = std::get_if<std::string>(&value)) {
            logInfo(L"expanding2 %s to %S in %s.", shownPlaceholder.c_str(), narrow->c_str(), shownText.c_str());
        } else {
            logInfo(L"expanding2 %s to %s in %s.", shownPlaceholder.c_str(), std::get<std::wstring>(value).c_str(),
                    shownText.c_str());
        }
    };
    hooks.cut = [capacity](std::wstring_view placeholder, std::wstring_view) {
        logCut(std::wstring(placeholder), capacity);
    };
    hooks.unusableVariable = [](std::wstring_view name, size_t length) { logUnusableVariable(std::wstring(name), length); };
    const auto environment = environmentEntries<wchar_t>(sys::kernel32().GetEnvironmentStringsW.get(),
                                                         FreeEnvironmentStringsW);
    const auto valueOf = [forms](Place place) { return wideValue(place, forms); };
    return kvn::expandPlaceholders(text, valueOf, environment, hooks, capacity) == kvn::Expansion::complete;
}
