#include "core/log_name.h"

#include "core/path_text.h"

namespace kvn {

namespace {
constexpr int kLastLogNumber = 1000;
}

std::wstring chooseLogName(const std::wstring& folder, const std::function<bool(const std::wstring&)>& nameTaken) {
    const std::wstring base = folder.empty() ? std::wstring(L"c:\\") : withTrailingSeparator(folder);
    for (int number = 1;; ++number) {
        std::wstring name = base + L"kvn_nlog_" + std::to_wstring(number) + L".log";
        // The number is tested before nameTaken, so the loop ends after at most 999 calls.
        if (number == kLastLogNumber || !nameTaken(name)) return name;
    }
}

}  // namespace kvn
