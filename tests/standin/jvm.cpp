// The stand-in JVM library: the invocation interface of the published Java
// Native Interface over the JNI host (jni_host.h), with the Java side that
// java_side.h plays. JNI_CreateJavaVM writes what it received into the
// transcript (the file named by KVN_STANDIN_TRANSCRIPT, else transcript.txt
// beside this library), answers as standin.cfg beside this library says, and
// defines the Java side that the scenario shapes: the file named by the VM
// option "-Dkvn.standin.scenario=<path>", else by the variable
// KVN_STANDIN_SCENARIO, else none (scenario.h gives the format).
//
// The transcript, one line per event: "JNI_CreateJavaVM ...", "stack
// reservation <bytes>" of the calling thread, "option ...",
// "property <name>=<value>" for each -D option, "result <code>"; then what the
// host journals (FindClass, Get(Static)MethodID/FieldID, RegisterNatives
// entries, static calls with their arguments, field writes, System
// properties, refused calls, ExceptionDescribe, DestroyJavaVM) and what main
// notes ("main arguments N", "main argument i ...", its steps and results).
// JNIEnv slots the host does not serve stop the process with exit code 97
// after a line that names the slot.
//
// Built twice: jvm.dll, and nojni.dll without the JNI_CreateJavaVM export
// (KVN_STANDIN_WITHOUT_CREATE), which a launcher must treat as a failed load.
#define _JNI_IMPLEMENTATION_
#include <windows.h>

#include <jni.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "java_side.h"
#include "jni_host.h"
#include "module_files.h"
#include "records.h"
#include "scenario.h"

namespace standin {

namespace {

struct Vm {
    std::unique_ptr<jnihost::Host> host;
    std::unique_ptr<JavaSide> javaSide;
};

std::mutex vmLock;
// The VM in use is the last; destroyed ones stay, so that a launcher holding
// their JavaVM pointer gets answers instead of a crash. Never freed: the
// library may be unloaded while a Java thread of a scenario still runs.
std::vector<Vm>& vms = *new std::vector<Vm>;

bool vmInUse() { return !vms.empty() && !vms.back().host->destroyed(); }

HMODULE thisLibrary() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisLibrary), &module);
    return module;
}

std::wstring variable(const char* name) {
    std::wstring value(32768, L'\0');
    const DWORD length =
        GetEnvironmentVariableW(fromUtf8(name).c_str(), value.data(), static_cast<DWORD>(value.size()));
    return length > 0 && length < value.size() ? value.substr(0, length) : std::wstring();
}

std::wstring transcriptPath() {
    const std::wstring named = variable(kTranscriptVariable);
    if (!named.empty()) return named;
    return directoryOf(moduleFileName(thisLibrary())) + fromUtf8(kTranscriptFileName);
}

void transcribe(const std::string& lines) {
    if (!appendToFile(transcriptPath(), lines)) writeStandardError("standin jvm: cannot write the transcript\r\n");
}

void transcribeLine(const std::string& line) { transcribe(line + "\n"); }

std::string hexVersion(jint version) {
    char text[16];
    snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(version));
    return text;
}

// The calling thread's whole stack reservation, as the launcher's -Xss made
// it; GetCurrentThreadStackLimits is not on every Windows.
std::string stackReservation() {
    using Limits = void(WINAPI*)(PULONG_PTR, PULONG_PTR);
    const auto limits = reinterpret_cast<Limits>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetCurrentThreadStackLimits")));
    if (!limits) return "unknown";
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    limits(&low, &high);
    return std::to_string(high - low);
}

// The scenario file the options or the environment name; an empty path means none.
std::wstring scenarioPath(const JavaVMInitArgs& init) {
    const std::string option = kScenarioOption;
    std::wstring path;
    for (jint i = 0; i < init.nOptions; ++i) {
        const std::string text = init.options[i].optionString;
        if (text.compare(0, option.size(), option) == 0) path = fromUtf8(text.substr(option.size()));
    }
    return path.empty() ? variable(kScenarioVariable) : path;
}

// The scenario, or the reason for the record why there is none to be had.
bool loadScenario(const JavaVMInitArgs& init, Scenario& scenario, std::string& record) {
    const std::wstring path = scenarioPath(init);
    if (path.empty()) return true;
    std::string text;
    const DWORD error = readWholeFile(path, text);
    if (error != 0) {
        record += "scenario error: cannot read " + recordText(utf8(path)) + " (" + std::to_string(error) + ")\n";
        return false;
    }
    ScenarioParse parse = parseScenario(text);
    if (!parse.ok) {
        record += "scenario error: " + recordText(parse.error) + "\n";
        return false;
    }
    scenario = std::move(parse.scenario);
    record += "scenario " + recordText(utf8(path)) + "\n";
    return true;
}

void propertiesOf(const JavaVMInitArgs& init, std::string& record) {
    for (jint i = 0; i < init.nOptions; ++i) {
        const std::string text = init.options[i].optionString;
        if (text.compare(0, 2, "-D") != 0) continue;
        const size_t equals = text.find('=');
        record += "property " + recordText(text.substr(2, equals == std::string::npos ? std::string::npos : equals - 2)) +
                  "=" + (equals == std::string::npos ? "" : recordText(text.substr(equals + 1))) + "\n";
    }
}

// The result for well-formed arguments; the transcript records why it is not JNI_OK.
jint createResult(const JavaVMInitArgs& init, Scenario& scenario, std::string& record) {
    if (!jnihost::supportedVersion(init.version)) return JNI_EVERSION;
    const ConfigParse parse = loadConfigBeside(thisLibrary());
    if (!parse.ok) {
        record += "configuration error: " + recordText(parse.error) + "\n";
        return JNI_ERR;
    }
    if (parse.config.jvmCreateResult == CreateResult::error) return JNI_ERR;
    if (vmInUse()) return JNI_EEXIST;
    return loadScenario(init, scenario, record) ? JNI_OK : JNI_ERR;
}

void noteUnimplemented(const std::string& line) { transcribe(line); }

// The installer's own end of the process.
void endProcess(uint32_t code) { ExitProcess(code); }

// The installer's window: shown on a thread of its own that keeps pumping
// its messages until the process ends, as a Java UI thread would.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

struct WindowRequest {
    std::wstring title;
    HANDLE shown = nullptr;
    HWND window = nullptr;
    DWORD error = 0;
};

DWORD WINAPI windowThread(void* parameter) {
    auto* request = static_cast<WindowRequest*>(parameter);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = thisLibrary();
    windowClass.lpszClassName = L"KvnStandinJavaWindow";
    RegisterClassW(&windowClass);
    request->window = CreateWindowExW(0, windowClass.lpszClassName, request->title.c_str(),
                                      WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 320, 200, nullptr, nullptr,
                                      thisLibrary(), nullptr);
    request->error = request->window ? 0 : GetLastError();
    SetEvent(request->shown);
    if (!request->window) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

std::string openWindow(const std::string& title) {
    // Lives as long as the thread, which lives as long as the process.
    auto* request = new WindowRequest{fromUtf8(title), CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr, 0};
    HANDLE thread = CreateThread(nullptr, 0, windowThread, request, 0, nullptr);
    if (!thread) return "window failed " + std::to_string(GetLastError());
    CloseHandle(thread);
    WaitForSingleObject(request->shown, INFINITE);
    if (!request->window) return "window failed " + std::to_string(request->error);
    return "window " + recordText(title) + " shown";
}

std::string writeStartFlag(uint32_t value) {
    const std::wstring name = L"InstallStarted_" + std::to_wstring(GetCurrentProcessId());
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\quellmark\\orvix", 0, nullptr, 0, KEY_SET_VALUE,
                                 nullptr, &key, nullptr);
    if (error == ERROR_SUCCESS) {
        const DWORD data = value;
        error = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
        RegCloseKey(key);
    }
    const std::string what = "start flag " + utf8(name) + " = " + std::to_string(value);
    return error == ERROR_SUCCESS ? what : what + " failed " + std::to_string(error);
}

std::string runCommandLine(const std::string& commandLine) {
    std::wstring line = fromUtf8(commandLine);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return "run " + recordText(commandLine) + " failed " + std::to_string(GetLastError());
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return "run " + recordText(commandLine) + " started process " + std::to_string(process.dwProcessId);
}

std::string awaitFile(const std::string& path, std::uint32_t ms) {
    const std::wstring file = fromUtf8(path);
    const ULONGLONG deadline = GetTickCount64() + ms;
    while (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount64() >= deadline) return "await " + recordText(path) + " gave up after " + std::to_string(ms) + " ms";
        Sleep(50);
    }
    return "await " + recordText(path) + " done";
}

// Java reads its -D options in the system's code page.
std::string fromCodePage(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return utf8(wide);
}

std::map<std::string, std::string> vmProperties(const JavaVMInitArgs& init) {
    std::map<std::string, std::string> properties;
    for (jint i = 0; i < init.nOptions; ++i) {
        const std::string text = init.options[i].optionString;
        const std::size_t equals = text.find('=');
        if (text.compare(0, 2, "-D") != 0 || equals == std::string::npos) continue;
        properties[text.substr(2, equals - 2)] = fromCodePage(text.substr(equals + 1));
    }
    return properties;
}

// Files before the folders that hold them, as the deletion mode removes them.
void collectTree(const std::wstring& folder, std::vector<std::wstring>& files, std::vector<std::wstring>& folders) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) collectTree(folder + L"\\" + name, files, folders);
            else files.push_back(folder + L"\\" + name);
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    folders.push_back(folder);
}

std::string writeDeletionList(const std::string& path, const std::string& semaphore, const std::string& directory) {
    std::vector<std::wstring> files;
    std::vector<std::wstring> folders;
    collectTree(fromUtf8(directory), files, folders);
    std::wstring text = fromUtf8(semaphore) + L"\r\ndelete\r\nEOSMARKER\r\nEOSMARKER\r\n";
    for (const std::wstring& file : files) text += file + L"\r\n";
    text += L"\r\n";
    for (const std::wstring& folder : folders) text += folder + L"\r\n";
    const std::string what = "deletion list " + recordText(path) + " with " + std::to_string(files.size()) +
                             " files and " + std::to_string(folders.size()) + " folders";
    HANDLE file = CreateFileW(fromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return what + " failed " + std::to_string(GetLastError());
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), size, &written, nullptr) && written == size;
    const DWORD error = GetLastError();
    CloseHandle(file);
    return ok ? what : what + " failed " + std::to_string(error);
}

}  // namespace

// Creating again after DestroyJavaVM is allowed, unlike in a real VM, so that
// one test process can create several times.
jint createJavaVM(JavaVM** pvm, void** penv, void* args) {
    if (!pvm || !penv || !args) {
        transcribe("JNI_CreateJavaVM without places for the results or without arguments\nresult " +
                   std::to_string(JNI_EINVAL) + "\n");
        return JNI_EINVAL;
    }
    *pvm = nullptr;
    *penv = nullptr;
    const auto& init = *static_cast<const JavaVMInitArgs*>(args);
    std::string record = "JNI_CreateJavaVM version=" + hexVersion(init.version) +
                         " nOptions=" + std::to_string(init.nOptions) +
                         " ignoreUnrecognized=" + std::to_string(init.ignoreUnrecognized) + "\n" +
                         "stack reservation " + stackReservation() + "\n";
    std::lock_guard<std::mutex> hold(vmLock);
    jint result = JNI_OK;
    Scenario scenario;
    if (init.nOptions < 0 || (init.nOptions > 0 && !init.options)) {
        result = JNI_EINVAL;
    } else {
        for (jint i = 0; i < init.nOptions; ++i) {
            const JavaVMOption& option = init.options[i];
            if (!option.optionString) {
                record += "option without text\n";
                result = JNI_EINVAL;
                continue;
            }
            record += "option " + recordText(option.optionString) + (option.extraInfo ? " [extraInfo]" : "") + "\n";
        }
        if (result == JNI_OK) {
            propertiesOf(init, record);
            result = createResult(init, scenario, record);
        }
    }
    record += "result " + std::to_string(result) + "\n";
    transcribe(record);
    if (result != JNI_OK) return result;

    jnihost::setUnimplementedNotice(noteUnimplemented);
    Vm vm;
    vm.host = std::make_unique<jnihost::Host>();
    vm.host->setJournalSink(transcribeLine);
    auto properties = std::make_shared<const std::map<std::string, std::string>>(vmProperties(init));
    const auto vmProperty = [properties](const std::string& name) -> std::optional<std::string> {
        const auto found = properties->find(name);
        if (found == properties->end()) return std::nullopt;
        return found->second;
    };
    vm.javaSide = std::make_unique<JavaSide>(
        *vm.host, std::move(scenario),
        JavaPlatform{endProcess, openWindow, writeStartFlag, runCommandLine, awaitFile, vmProperty, writeDeletionList});
    JavaSide* javaSide = vm.javaSide.get();
    vm.host->setDestroyHook([javaSide] { javaSide->waitForJavaThreads(); });
    *pvm = vm.host->vm();
    *penv = vm.host->env();
    vms.push_back(std::move(vm));
    return JNI_OK;
}

JavaVM* createdVm() {
    std::lock_guard<std::mutex> hold(vmLock);
    return vmInUse() ? vms.back().host->vm() : nullptr;
}

}  // namespace standin

extern "C" {

JNIEXPORT jint JNICALL JNI_GetDefaultJavaVMInitArgs(void* args) {
    if (!args) return JNI_EINVAL;
    return jnihost::supportedVersion(static_cast<JavaVMInitArgs*>(args)->version) ? JNI_OK : JNI_EVERSION;
}

JNIEXPORT jint JNICALL JNI_GetCreatedJavaVMs(JavaVM** vmBuf, jsize bufLen, jsize* nVMs) {
    JavaVM* vm = standin::createdVm();
    const jsize count = vm ? 1 : 0;
    if (nVMs) *nVMs = count;
    if (count > 0 && vmBuf && bufLen > 0) vmBuf[0] = vm;
    return JNI_OK;
}

#ifndef KVN_STANDIN_WITHOUT_CREATE
JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
    return standin::createJavaVM(pvm, penv, args);
}
#endif

}  // extern "C"
