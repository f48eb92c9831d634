// A real service for the service natives' tests, started by the service
// manager. Its binary path names how it stops and the file it records into:
//   kvn_test_service.exe steady|hang <record file>
// It writes the arguments its start received (one per line, UTF-8, the
// service name first) and "running" into the record file. On the stop
// control a steady service reports progress (a rising check point) for about
// two seconds and then stops; a hanging one reports one check point and then
// nothing until it gives up after half a minute.
#include <windows.h>

#include <string>

namespace {

enum class StopBehaviour { steady, hang };

StopBehaviour behaviour = StopBehaviour::steady;
std::wstring recordFile;
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopRequested = nullptr;

void report(DWORD state, DWORD checkPoint, DWORD waitHint) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    status.dwCheckPoint = checkPoint;
    status.dwWaitHint = waitHint;
    SetServiceStatus(statusHandle, &status);
}

void appendLine(const std::wstring& line) {
    HANDLE file = CreateFileW(recordFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string bytes(line.size() * 4 + 1, '\0');
    const int length = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(),
                                           static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(static_cast<size_t>(length > 0 ? length : 0));
    bytes.push_back('\n');
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

DWORD WINAPI handler(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        SetEvent(stopRequested);
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI serviceMain(DWORD argc, wchar_t** argv) {
    statusHandle = RegisterServiceCtrlHandlerExW(L"", handler, nullptr);
    if (!statusHandle) return;
    stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (DWORD index = 0; index < argc; ++index) appendLine(argv[index]);
    report(SERVICE_RUNNING, 0, 0);
    appendLine(L"running");
    WaitForSingleObject(stopRequested, INFINITE);
    if (behaviour == StopBehaviour::steady) {
        for (DWORD checkPoint = 1; checkPoint <= 5; ++checkPoint) {
            report(SERVICE_STOP_PENDING, checkPoint, 1000);
            Sleep(400);
        }
    } else {
        report(SERVICE_STOP_PENDING, 1, 1000);
        Sleep(30000);
    }
    appendLine(L"stopped");
    report(SERVICE_STOPPED, 0, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    behaviour = std::wstring(argv[1]) == L"hang" ? StopBehaviour::hang : StopBehaviour::steady;
    recordFile = argv[2];
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L""), serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
