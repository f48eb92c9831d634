#include "core/run_options.h"

namespace kvn {

namespace {
// With start position 0, rfind can match only at the beginning and does not scan the rest.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

Markers parseMarkers(const std::string& tail) {
    Markers markers;
    // Unlike the other markers this one must be the whole tail; the others allow text behind them.
    markers.reboot = tail == "__kvn_reboot";
    if (startsWith(tail, "__kvn_msi")) {
        markers.msi = true;
        // Index 9 is the first character after "__kvn_msi". "__kvn_msi1234 x" gives 1234, and
        // without digits the number stays 0.
        for (size_t i = 9; i < tail.size() && tail[i] >= '0' && tail[i] <= '9'; ++i)
            markers.hostWindow = markers.hostWindow * 10 + static_cast<uint64_t>(tail[i] - '0');
    }
    markers.languageRestart = startsWith(tail, "__kvn_lang_restart");
    markers.extractAndExit = startsWith(tail, "__kvn_extract_and_exit");
    markers.deferredDeletion = startsWith(tail, "__kvn_windel");
    return markers;
}

std::vector<Switch> findSwitches(const std::vector<std::wstring>& arguments) {
    std::vector<Switch> found;
    for (const std::wstring& argument : arguments) {
        // A repeated switch is recorded each time it occurs.
        if (argument == L"-q") found.push_back(Switch::quiet);
        else if (argument == L"-console") found.push_back(Switch::console);
        else if (argument == L"-splash") found.push_back(Switch::splash);
        else if (argument == L"-nocheck") found.push_back(Switch::noCheck);
        else if (argument == L"-c") found.push_back(Switch::consoleQuiet);
        else if (argument == L"-manual" || argument == L"/manual") found.push_back(Switch::manual);
    }
    return found;
}

ProductKind productKindOf(std::string_view configured) {
    return ProductKind{configured.empty() ? '\0' : configured.front()};
}

}  // namespace kvn
