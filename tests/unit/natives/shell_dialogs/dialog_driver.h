// Answers a dialog as a user would: a thread waits for a visible window of
// this process with the given title, brings it to the front and types keys.
// A dialog still open long after that gets the fallback message (WM_CLOSE,
// or a button click for a task dialog that cannot be cancelled), so that a
// test whose keys went astray fails instead of hanging.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace dialogtest {

struct Key {
    WORD virtualKey = 0;  // 0: the character below
    wchar_t character = 0;
    bool withAlt = false;
};

inline std::vector<Key> keys(std::initializer_list<WORD> virtualKeys) {
    std::vector<Key> list;
    for (WORD key : virtualKeys) list.push_back({key, 0, false});
    return list;
}
inline Key altF4() { return {VK_F4, 0, true}; }
inline std::vector<Key> typed(const std::wstring& text) {
    std::vector<Key> list;
    for (wchar_t c : text) list.push_back({0, c, false});
    return list;
}

inline HWND findOwnWindow(const std::wstring& title) {
    struct Search {
        const std::wstring* title;
        HWND found;
    } search{&title, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t text[512] = L"";
            GetWindowTextW(window, text, 512);
            if (process == GetCurrentProcessId() && IsWindowVisible(window) && *s->title == text) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline void press(const Key& key) {
    std::vector<INPUT> inputs;
    const auto add = [&](WORD virtualKey, wchar_t character, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualKey;
        input.ki.wScan = character;
        input.ki.dwFlags = flags;
        inputs.push_back(input);
    };
    if (key.withAlt) add(VK_MENU, 0, 0);
    if (key.virtualKey) {
        add(key.virtualKey, 0, 0);
        add(key.virtualKey, 0, KEYEVENTF_KEYUP);
    } else {
        add(0, key.character, KEYEVENTF_UNICODE);
        add(0, key.character, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
    }
    if (key.withAlt) add(VK_MENU, 0, KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(50);
}

// What a dialog that the keys did not close is sent.
struct Fallback {
    UINT message = WM_CLOSE;
    WPARAM wParam = 0;
};

class DialogAnswer {
public:
    DialogAnswer(std::wstring title, std::vector<Key> keys, DWORD settleMilliseconds = 500, Fallback fallback = {})
        : fallback_(fallback),
          thread_([this, title = std::move(title), keys = std::move(keys), settleMilliseconds] {
              run(title, keys, settleMilliseconds);
          }) {}
    ~DialogAnswer() {
        stop_ = true;
        thread_.join();
    }
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;

    bool found() const { return found_; }
    // True when the keys did not close the dialog and it had to be closed.
    bool forcedClose() const { return forced_; }

private:
    void run(const std::wstring& title, const std::vector<Key>& keys, DWORD settle) {
        HWND dialog = nullptr;
        for (int wait = 0; wait < 300 && !stop_ && !dialog; ++wait) {
            dialog = findOwnWindow(title);
            if (!dialog) Sleep(100);
        }
        if (!dialog) return;
        found_ = true;
        // The dialog takes a moment to lay out its controls and focus one.
        Sleep(settle);
        SetForegroundWindow(dialog);
        Sleep(200);
        for (const Key& key : keys) press(key);
        for (int wait = 0; wait < 100 && IsWindow(dialog); ++wait) Sleep(100);
        if (IsWindow(dialog)) {
            forced_ = true;
            PostMessageW(dialog, fallback_.message, fallback_.wParam, 0);
        }
    }

    const Fallback fallback_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> found_{false};
    std::atomic<bool> forced_{false};
    std::thread thread_;
};

}  // namespace dialogtest
