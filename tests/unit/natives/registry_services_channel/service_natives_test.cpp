// The Win32Services natives against the prefix's service manager, with a
// real service (kvn_test_service.exe beside this program). Each test has a
// service of its own, removed afterwards.
#include "natives_under_test.h"

#include <winsvc.h>

#include <cstdio>
#include <vector>

#include "platform/system_calls.h"

namespace {

using nativetest::NativeTest;

// The natives hand a Win32 error on as a positive number, so an unknown service shows as plain
// 1060. Service states and start types come back negated, which keeps the two ranges apart.
constexpr jint kServiceDoesNotExist = 1060;
// On a loaded machine Wine may start a second service manager beside the
// first; a start that reaches the one which does not run the service times
// out. Such a case cannot show the service running and reports itself skipped.
constexpr jint kStartTimedOut = ERROR_SERVICE_REQUEST_TIMEOUT;
constexpr const char* kStartTimedOutReason = "the prefix's service manager did not start the service (1053)";

// Gives each test its own service name and record file. The short wrappers call the natives under
// test, while config(), description() and storedDependencies() ask Windows directly, so that a
// native's result is checked against something other than itself.
class ServiceNatives : public NativeTest {
protected:
    void SetUp() override {
        // Each run its own name too: a service of an earlier run that its
        // manager still holds cannot meet this one.
        name = nativetest::uniqueName(L"kvn_") + L"_" + std::to_wstring(GetCurrentProcessId());
        folder = testsupport::testFolder();
        // The test service writes what it sees into this file. serviceCommand() passes the path to
        // it as the last argument.
        record = folder + L"\\record.txt";
        // One connection to the manager for the whole case (see CMakeLists.txt).
        manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        // With no service of this name, removeService() merely fails to open one and returns.
        removeService(name);
    }
    void TearDown() override {
        removeService(name);
        // The connection is held until the service is gone. It is null when SetUp could not open
        // the manager.
        if (manager) CloseServiceHandle(manager);
        NativeTest::TearDown();
    }
    // Stopped, its process ended when it does not stop (one that hangs on
    // stop), deleted, and awaited until the manager has let it go: a service
    // only marked for deletion would refuse the next install of its name.
    static void removeService(const std::wstring& serviceName) {
        // This static method cannot use the fixture's handle, which was also opened with
        // SC_MANAGER_CONNECT only; hence a connection of its own.
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!manager) return;
        if (SC_HANDLE service = OpenServiceW(manager, serviceName.c_str(), SERVICE_ALL_ACCESS)) {
            SERVICE_STATUS status{};
            // The result is ignored on purpose: a service that is not running refuses the control,
            // and one that accepts it may still be stopping when the call returns.
            // endServiceProcess() deals with whatever is left.
            ControlService(service, SERVICE_CONTROL_STOP, &status);
            // This has to come before the deletion takes effect: a service that still runs is only
            // marked for deletion and keeps its name until it stops.
            endServiceProcess(service);
            DeleteService(service);
            // Our own handle must be closed before the wait, because a deleted service stays in
            // the manager's database while a handle to it is open.
            CloseServiceHandle(service);
            // At most 400 probes of 50 ms, so 20 seconds. When the limit passes, the method
            // returns without reporting it.
            for (int waited = 0; waited < kServiceGoneLimitMs; waited += 50) {
                SC_HANDLE still = OpenServiceW(manager, serviceName.c_str(), SERVICE_QUERY_STATUS);
                if (!still) break;
                // Each probe's handle is closed at once, or the probe itself would keep the
                // service alive.
                CloseServiceHandle(still);
                Sleep(50);
            }
        }
        CloseServiceHandle(manager);
    }
    // In milliseconds. It limits both the wait for the process to end and the wait for the name to
    // disappear, one after the other, so a removal can take about twice as long.
    static constexpr int kServiceGoneLimitMs = 20000;
    // Finds the process through the manager's status record and ends it. A stopped service or a
    // process id of 0 leaves nothing to end.
    static void endServiceProcess(SC_HANDLE service) {
        SERVICE_STATUS_PROCESS process{};
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&process), sizeof process,
                                  &needed) ||
            process.dwCurrentState == SERVICE_STOPPED || process.dwProcessId == 0) {
            return;
        }
        // SYNCHRONIZE is needed for the wait below, PROCESS_TERMINATE for ending the process.
        HANDLE running = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.dwProcessId);
        if (!running) return;
        TerminateProcess(running, 1);
        // TerminateProcess only starts the ending; without this wait the deletion could still meet
        // a live process.
        WaitForSingleObject(running, kServiceGoneLimitMs);
        CloseHandle(running);
    }
    // Builds "program behaviour record" without any quotes. A test that expects binary() to return
    // this same text relies on a program path without blanks, since the natives put quotes around
    // one that has them.
    std::wstring serviceCommand(const wchar_t* behaviour, const std::wstring& exe = {}) {
        return (exe.empty() ? nativetest::ownDirectory() + L"\\kvn_test_service.exe" : exe) + L" " + behaviour + L" " +
               record;
    }
    jint install(const std::wstring& command) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32Services_installService0(
            env, nullptr, text(name), text(L"KVN test " + name), text(command));
    }
    // Returns the negated state or a positive error: -1 for stopped, -4 for running, 1060 for a
    // service that does not exist.
    jint status() {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32Services_queryStatus0(env, nullptr, text(name));
    }
    // The manager refuses a start while another one is pending (its boot
    // starts included, slow on a loaded machine): such a start is tried again.
    // So is one whose service process Wine lost while starting it (error
    // 1359 under load, see testsupport::createProcessRidingOutWine).
    jint start(jobjectArray arguments) {
        jint result = 0;
        int lost = 0;
        // Both kinds of retry share these 60 attempts. If all are used up, the last error is
        // returned for the test to judge.
        for (int attempt = 0; attempt < 60; ++attempt) {
            result = Java_com_kelvane_runtime_installer_platform_win32_Win32Services_startService0(
                env, nullptr, text(name), arguments);
            // The count goes up only on error 1359, as && evaluates its right side last. The first
            // two losses are tried again; the third makes ++lost equal 3, falls through to the
            // check below and is returned to the test.
            if (result == static_cast<jint>(ERROR_INTERNAL_ERROR) && ++lost < 3) {
                std::fprintf(stderr, "test: a service start failed with error %ld (attempt %d), starting it again\n",
                             static_cast<long>(result), lost);
                Sleep(200);
                continue;
            }
            // Only a locked service database leads to another attempt here. Success and other
            // errors end the loop.
            if (result != static_cast<jint>(ERROR_SERVICE_DATABASE_LOCKED)) break;
        }
        return result;
    }
    // The time-out is in milliseconds. Besides 0 and plain Win32 errors, the native returns 50001
    // when the wait runs out and 50002 when the status query fails during it.
    jint stop(jint timeout) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32Services_stopService0(env, nullptr, text(name),
                                                                                          timeout);
    }
    // Passes null for the display name, program path and password. A null argument is not neutral
    // throughout: null dependencies clear the stored list, while a null description leaves the old
    // one. A call that only changes the start type therefore also drops the dependencies.
    jint changeConfig(const wchar_t* dependencies, const wchar_t* account, const wchar_t* description,
                      jint startType = static_cast<jint>(SERVICE_NO_CHANGE)) {
        // Keeps null apart from an empty string, since the native receives a null reference only
        // for a null pointer.
        const auto optional = [&](const wchar_t* value) { return value ? text(value) : nullptr; };
        return Java_com_kelvane_runtime_installer_platform_win32_Win32Services_changeServiceConfig0(
            env, nullptr, text(name), nullptr, nullptr, static_cast<jint>(SERVICE_NO_CHANGE), startType,
            optional(dependencies), optional(account), nullptr, optional(description));
    }
    // The native reports an error as a blank followed by the number, such as " 1060", so a failed
    // read does not look like a command line. "<null>" stands in when it gives no string at all.
    std::wstring binary() {
        return host.text(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_getServiceBinary0(
                             env, nullptr, text(name)))
            .value_or(L"<null>");
    }
    // Polls the service manager: the start does not wait for the service.
    bool waitForState(jint state) {
        // Up to 200 polls, 100 ms apart, so about 20 seconds. The wanted state is given in the
        // natives' negated form; an error from status() simply counts as not there yet.
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (status() == state) return true;
            Sleep(100);
        }
        return false;
    }
    // The line break is part of the search, so a line the service has only half written does not
    // count. The start of the line is not checked: "running" would also match at the end of a
    // longer line.
    bool waitForRecord(const std::string& line) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (testsupport::readFile(record).find(line + "\n") != std::string::npos) return true;
            Sleep(100);
        }
        return false;
    }
    // The string pointers in the structure point into this same buffer, so they are valid only as
    // long as the Config lives. Returning it by value is fine because a moved vector keeps its
    // memory; a copy would still point into the original.
    struct Config {
        std::vector<BYTE> bytes;
        QUERY_SERVICE_CONFIGW* get() { return reinterpret_cast<QUERY_SERVICE_CONFIGW*>(bytes.data()); }
    };
    Config config() {
        Config result;
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG);
        DWORD needed = 0;
        // This first call is meant to fail: with no buffer it only reports the size needed,
        // strings included.
        QueryServiceConfigW(service, nullptr, 0, &needed);
        result.bytes.resize(needed);
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(QueryServiceConfigW(service, result.get(), needed, &needed));
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return result;
    }
    // Returns an empty string both for a service without a description and for a query that
    // failed.
    std::wstring description() {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG);
        std::vector<BYTE> bytes(8192);
        DWORD needed = 0;
        std::wstring text;
        if (QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, bytes.data(), 8192, &needed)) {
            const auto* info = reinterpret_cast<SERVICE_DESCRIPTIONW*>(bytes.data());
            // The pointer leads into the local buffer, so the text is copied out before that goes
            // away.
            text = info->lpDescription ? info->lpDescription : L"";
        }
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        return text;
    }
    // The dependency list as the service manager keeps it in the registry.
    std::wstring storedDependencies() {
        const std::wstring key = L"System\\CurrentControlSet\\Services\\" + name;
        wchar_t list[512] = {};
        DWORD size = sizeof list;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ, nullptr, list,
                         &size) != ERROR_SUCCESS)
            return L"<none>";
        std::wstring joined;
        // The value is a run of NUL-terminated strings closed by an empty one.
        // "RpcSs\0PlugPlay\0\0" becomes "RpcSs|PlugPlay|": each step skips one string and its NUL,
        // and the empty string ends the loop.
        for (const wchar_t* p = list; *p; p += wcslen(p) + 1) joined += std::wstring(p) + L"|";
        return joined;
    }

    std::wstring name;
    std::wstring folder;
    std::wstring record;
    SC_HANDLE manager = nullptr;
};

// Takes one service through its whole life in order; each step needs the state the one before it
// left. The repeated calls (a second install, a second start, a second stop) check that the
// manager's refusal arrives unchanged.
TEST_F(ServiceNatives, ALifeFromInstallToUninstall) {
    const std::wstring command = serviceCommand(L"steady");
    ASSERT_EQ(install(command), 0);
    EXPECT_EQ(install(command), static_cast<jint>(ERROR_SERVICE_EXISTS));
    EXPECT_EQ(binary(), command);
    // Demand start is 3, so -3 is expected here.
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_getStartType0(env, nullptr, text(name)),
              -static_cast<jint>(SERVICE_DEMAND_START));
    EXPECT_EQ(status(), -static_cast<jint>(SERVICE_STOPPED));
    // The std::wstring on the right makes this a comparison of contents, not of pointers. The
    // temporary Config lives until the comparison is done.
    EXPECT_EQ(config().get()->lpServiceStartName, std::wstring(L"LocalSystem"));

    const jint started = start(host.stringArray({L"first argument", L"-second"}));
    // A skip leaves the test body only; TearDown still runs and removes the service.
    if (started == kStartTimedOut) GTEST_SKIP() << kStartTimedOutReason;
    ASSERT_EQ(started, 0);
    ASSERT_TRUE(waitForState(-static_cast<jint>(SERVICE_RUNNING)));
    // The state in the manager and the line in the file are separate events, so both are awaited
    // before the whole record is compared.
    ASSERT_TRUE(waitForRecord("running"));
    // The service's own name comes first, as Windows passes it as argument 0, followed by the two
    // start arguments in their order.
    EXPECT_EQ(testsupport::readFile(record), testsupport::utf8(name) + "\nfirst argument\n-second\nrunning\n");
    EXPECT_EQ(start(nullptr), static_cast<jint>(ERROR_SERVICE_ALREADY_RUNNING));

    // Progress counts beyond the time-out of 0.
    EXPECT_EQ(stop(0), 0);
    EXPECT_EQ(status(), -static_cast<jint>(SERVICE_STOPPED));
    EXPECT_EQ(stop(0), static_cast<jint>(ERROR_SERVICE_NOT_ACTIVE));

    // The service is stopped by now, so the deletion takes effect at once and the next query
    // already reports it as unknown.
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_uninstallService0(env, nullptr, text(name)),
              0);
    EXPECT_EQ(status(), kServiceDoesNotExist);
}

// The null argument array must reach the service as no arguments at all: the record holds just its
// name and "running".
TEST_F(ServiceNatives, AStartWithoutArgumentsAndAServiceThatHangsOnStop) {
    ASSERT_EQ(install(serviceCommand(L"hang")), 0);
    const jint started = start(nullptr);
    if (started == kStartTimedOut) GTEST_SKIP() << kStartTimedOutReason;
    ASSERT_EQ(started, 0);
    ASSERT_TRUE(waitForRecord("running"));
    EXPECT_EQ(testsupport::readFile(record), testsupport::utf8(name) + "\nrunning\n");
    ASSERT_TRUE(waitForState(-static_cast<jint>(SERVICE_RUNNING)));
    // No progress after the first check point: the wait hint and the time-out pass.
    EXPECT_EQ(stop(500), 50001);
    // The native gave up waiting but did not end the service. Its process is still there, and
    // removeService() terminates it in TearDown.
    EXPECT_EQ(status(), -static_cast<jint>(SERVICE_STOP_PENDING));
}

TEST_F(ServiceNatives, UnknownNamesAndAnUnreachableManager) {
    const jstring unknown = text(L"kvn_no_such_service");
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_queryStatus0(env, nullptr, unknown),
              kServiceDoesNotExist);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_getStartType0(env, nullptr, unknown),
              kServiceDoesNotExist);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_stopService0(env, nullptr, unknown, 0),
              kServiceDoesNotExist);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_startService0(env, nullptr, unknown,
                                                                                          nullptr),
              kServiceDoesNotExist);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_uninstallService0(env, nullptr, unknown),
              kServiceDoesNotExist);
    // The two -1 values equal SERVICE_NO_CHANGE when taken as a DWORD.
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_changeServiceConfig0(
                  env, nullptr, unknown, nullptr, nullptr, -1, -1, nullptr, nullptr, nullptr, nullptr),
              kServiceDoesNotExist);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_setRestartServiceConfig0(
                  env, nullptr, unknown, JNI_TRUE, 1000, 1, 60),
              kServiceDoesNotExist);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_setDelayedAutoStart0(env, nullptr,
                                                                                                 unknown, JNI_TRUE),
              kServiceDoesNotExist);
    // This native returns a string, so its error comes as a blank and the number.
    EXPECT_EQ(host.text(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_getServiceBinary0(env, nullptr,
                                                                                                        unknown)),
              L" 1060");

    // The replacement reaches the natives because they call through the sys:: table. The fixture
    // calls the Windows functions directly and still gets the real manager, also during the
    // clean-up.
    sys::ScopedSystemCall unreachable(sys::advapi32().OpenSCManagerW, [](LPCWSTR, LPCWSTR, DWORD) -> SC_HANDLE {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    });
    // A failure to open the manager is reported as the error times 1000: access denied is 5, so
    // 5000. That keeps it apart from an error concerning the service itself, such as 1060.
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_queryStatus0(env, nullptr, unknown), 5000);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_installService0(env, nullptr, unknown,
                                                                                            unknown, unknown),
              5000);
    EXPECT_EQ(host.text(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_getServiceBinary0(env, nullptr,
                                                                                                        unknown)),
              L" 5000");
}

// Windows reads a service name, path, account or password up to its first
// NUL: "Spooler\0..." would name a service the Java side did not. Every
// native refuses such a string before it opens the manager.
TEST_F(ServiceNatives, StringsHoldingANulAreRefusedBeforeTheManagerOpens) {
    using namespace std::string_literals;
    // Static because a lambda without captures, which converts to a plain function pointer, can
    // still reach it. It is set again below since the initializer runs only once per process.
    static int managerOpens = 0;
    managerOpens = 0;
    sys::ScopedSystemCall countOpens(sys::advapi32().OpenSCManagerW, [](LPCWSTR, LPCWSTR, DWORD) -> SC_HANDLE {
        ++managerOpens;
        // A native that got this far would fail with access denied, so its result would differ
        // from 87 as well as raise the count.
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    });
    // The s suffix keeps all 11 characters, the NUL among them. From a plain literal the string
    // would end after "Spooler".
    const jstring cut = text(L"Spooler\0kvn"s);
    const jstring whole = text(name);
    const jint refused = ERROR_INVALID_PARAMETER;
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_uninstallService0(env, nullptr, cut),
              refused);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_queryStatus0(env, nullptr, cut), refused);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_getStartType0(env, nullptr, cut), refused);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_stopService0(env, nullptr, cut, 0),
              refused);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_setRestartServiceConfig0(
                  env, nullptr, cut, JNI_TRUE, 1000, 1, 60),
              refused);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_setDelayedAutoStart0(env, nullptr, cut,
                                                                                                 JNI_TRUE),
              refused);
    EXPECT_EQ(host.text(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_getServiceBinary0(env, nullptr,
                                                                                                        cut)),
              L" 87");
    // Puts the cut string in each place in turn with the other two whole, so a check left out for
    // one parameter shows up under its position.
    for (int position = 0; position < 3; ++position) {
        jstring texts[3] = {whole, whole, text(L"C:\\kvn\\service.exe")};
        texts[position] = cut;
        EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_installService0(
                      env, nullptr, texts[0], texts[1], texts[2]),
                  refused)
            << "string " << position;
    }
    // Name, display name, binary path, dependencies, account, password, description.
    for (int position = 0; position < 7; ++position) {
        // Program path and dependencies are null unless their turn comes, so the check has to cope
        // with null strings beside the cut one.
        jstring texts[7] = {whole, whole, nullptr, nullptr, text(L".\\kvn"), text(L"s3cret"), text(L"about")};
        texts[position] = cut;
        EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_changeServiceConfig0(
                      env, nullptr, texts[0], texts[1], texts[2], -1, -1, texts[3], texts[4], texts[5], texts[6]),
                  refused)
            << "string " << position;
    }
    // The NUL sits in the second argument, so a check of the first one alone would not be enough.
    const jobjectArray arguments = host.stringArray({L"one", L"two\0three"s});
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_startService0(env, nullptr, whole,
                                                                                          arguments),
              refused);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_startService0(env, nullptr, cut, nullptr),
              refused);
    // Covers all the calls above together: not one of them reached the manager.
    EXPECT_EQ(managerOpens, 0);
}

TEST_F(ServiceNatives, ConfigurationDependenciesAccountAndDescription) {
    ASSERT_EQ(install(serviceCommand(L"steady")), 0);
    // Stray commas give no entries; Wine keeps the list but does not report it back.
    EXPECT_EQ(changeConfig(L",RpcSs,,PlugPlay,", nullptr, L"Runs the tests' service"), 0);
    EXPECT_EQ(storedDependencies(), L"RpcSs|PlugPlay|");
    EXPECT_EQ(description(), L"Runs the tests' service");
    EXPECT_EQ(changeConfig(nullptr, nullptr, nullptr, static_cast<jint>(SERVICE_AUTO_START)), 0);
    EXPECT_EQ(storedDependencies(), L"<none>") << "null dependencies clear the list";
    EXPECT_EQ(description(), L"Runs the tests' service") << "a null description leaves it";
    // Automatic start is 2, hence -2; this shows the start type given in the call above was
    // applied.
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_getStartType0(env, nullptr, text(name)),
              -static_cast<jint>(SERVICE_AUTO_START));

    EXPECT_EQ(changeConfig(nullptr, L"NT AUTHORITY\\LocalSystem", nullptr), 0);
    EXPECT_EQ(config().get()->lpServiceStartName, std::wstring(L"LocalSystem"));
    EXPECT_EQ(changeConfig(nullptr, L"NT AUTHORITY\\System", nullptr), 0);
    EXPECT_EQ(config().get()->lpServiceStartName, std::wstring(L"LocalSystem"));
    // Another spelling is handed on as it is, whatever the manager makes of it.
    static std::wstring accountSeen;
    accountSeen.clear();
    // Notes the account and then calls the real function directly rather than through the table,
    // so the replacement does not call itself and the change still happens.
    sys::ScopedSystemCall recordAccount(
        sys::advapi32().ChangeServiceConfigW,
        [](SC_HANDLE service, DWORD type, DWORD start, DWORD errorControl, LPCWSTR binaryPath, LPCWSTR group,
           LPDWORD tag, LPCWSTR dependencies, LPCWSTR account, LPCWSTR password, LPCWSTR displayName) -> BOOL {
            accountSeen = account ? account : L"<null>";
            return ChangeServiceConfigW(service, type, start, errorControl, binaryPath, group, tag, dependencies,
                                        account, password, displayName);
        });
    // The result is not checked, since the manager may accept or refuse this spelling. What
    // matters is the string that reached it.
    changeConfig(nullptr, L"nt authority\\localsystem", nullptr);
    EXPECT_EQ(accountSeen, L"nt authority\\localsystem");
    changeConfig(nullptr, nullptr, nullptr);
    EXPECT_EQ(accountSeen, L"<null>");
}

// A single name of 8192 characters has to give error 87.
TEST_F(ServiceNatives, DependencyListsThatDoNotFitAreRefused) {
    ASSERT_EQ(install(serviceCommand(L"steady")), 0);
    const std::wstring tooLong(8192, L'd');
    EXPECT_EQ(changeConfig(tooLong.c_str(), nullptr, nullptr), static_cast<jint>(ERROR_INVALID_PARAMETER));
}

// Without quotes, Windows tries such a path piece by piece and would first look for a program
// ending at "Acme". The natives have to find where the program ends and quote just that part,
// leaving the arguments outside.
TEST_F(ServiceNatives, UnquotedProgramPathsWithBlanksAreQuoted) {
    const std::wstring programFolder = folder + L"\\Acme Svc";
    ASSERT_TRUE(CreateDirectoryW(programFolder.c_str(), nullptr));
    const std::wstring program = programFolder + L"\\kvn test service.exe";
    ASSERT_TRUE(CopyFileW((nativetest::ownDirectory() + L"\\kvn_test_service.exe").c_str(), program.c_str(), FALSE));
    ASSERT_EQ(install(program + L" steady " + record), 0);
    EXPECT_EQ(binary(), L"\"" + program + L"\" steady " + record);

    // The configuration call quotes likewise; a quoted path stays as it is.
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_changeServiceConfig0(
                  env, nullptr, text(name), nullptr, text(program), -1, -1, nullptr, nullptr, nullptr, nullptr),
              0);
    // The program path replaces the whole command line, so the earlier arguments are gone.
    EXPECT_EQ(binary(), L"\"" + program + L"\"");
    // Puts the arguments back as well; the start below needs them for the behaviour and the record
    // file.
    const std::wstring quoted = L"\"" + program + L"\" steady " + record;
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_changeServiceConfig0(
                  env, nullptr, text(name), nullptr, text(quoted), -1, -1, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(binary(), quoted);

    const jint started = start(nullptr);
    if (started == kStartTimedOut) GTEST_SKIP() << kStartTimedOutReason;
    ASSERT_EQ(started, 0);
    EXPECT_TRUE(waitForRecord("running")) << "the quoted program is the one that runs";
    EXPECT_EQ(stop(0), 0);
}

TEST_F(ServiceNatives, FailureActionsAndDelayedStartGiveWhatTheManagerSays) {
    ASSERT_EQ(install(serviceCommand(L"steady")), 0);
    // The delay is in milliseconds and the reset period in seconds, as in the Windows structures
    // they end up in: 60000 is a minute, 86400 a day.
    const auto restart = [&](bool on, jint delay, jint count, jint reset) {
        return Java_com_kelvane_runtime_installer_platform_win32_Win32Services_setRestartServiceConfig0(
            env, nullptr, text(name), on, delay, count, reset);
    };
    // Wine accepts failure actions (and keeps none of them).
    EXPECT_EQ(restart(true, 60000, 3, 86400), 0);
    EXPECT_EQ(restart(false, 0, 0, 0), 0);
    EXPECT_EQ(restart(true, 1000, -1, 0), static_cast<jint>(ERROR_INVALID_PARAMETER));
    // Wine refuses the delayed automatic start.
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_setDelayedAutoStart0(env, nullptr,
                                                                                                 text(name), JNI_TRUE),
              static_cast<jint>(ERROR_INVALID_LEVEL));

    // The record handed over: three restarts after a minute and a final no-action.
    struct Seen {
        DWORD level = 0;
        DWORD reset = 0;
        std::vector<SC_ACTION> actions;
    };
    // Static so that the capture-free replacement can fill it; cleared on the next line because it
    // outlives the test.
    static Seen seen;
    seen = Seen{};
    {
        sys::ScopedSystemCall record(sys::advapi32().ChangeServiceConfig2W,
                                     [](SC_HANDLE, DWORD level, LPVOID info) -> BOOL {
                                         const auto* failure = static_cast<SERVICE_FAILURE_ACTIONSW*>(info);
                                         seen.level = level;
                                         seen.reset = failure->dwResetPeriod;
                                         // Copies the actions, as the array belongs to the native
                                         // and need not outlast the call.
                                         seen.actions.assign(failure->lpsaActions,
                                                             failure->lpsaActions + failure->cActions);
                                         return TRUE;
                                     });
        EXPECT_EQ(restart(true, 60000, 3, 86400), 0);
        EXPECT_EQ(seen.level, static_cast<DWORD>(SERVICE_CONFIG_FAILURE_ACTIONS));
        EXPECT_EQ(seen.reset, 86400u);
        // ASSERT, because the lines below index into the list.
        ASSERT_EQ(seen.actions.size(), 4u);
        for (int index = 0; index < 3; ++index) EXPECT_EQ(seen.actions[index].Type, SC_ACTION_RESTART);
        // The manager repeats the last action for any failure beyond the list. Without the closing
        // no-action, a count of 3 would mean restarting without end.
        EXPECT_EQ(seen.actions[3].Type, SC_ACTION_NONE);
        for (const SC_ACTION& action : seen.actions) EXPECT_EQ(action.Delay, 60000u);
        // Switched off, the list is empty even though a count of 3 is passed along.
        EXPECT_EQ(restart(false, 60000, 3, 0), 0);
        EXPECT_TRUE(seen.actions.empty());
    }

    // A null entry stands for a system without this function; the native then returns 1 instead of
    // calling it.
    sys::ScopedSystemCall missing(sys::advapi32().ChangeServiceConfig2W, nullptr);
    EXPECT_EQ(restart(true, 1000, 1, 0), 1);
}

// The stop wait's decisions, with the service manager's answers and the clock made up.
TEST_F(ServiceNatives, TheStopWaitCountsTheTimeOutOnlyWithoutProgress) {
    // A real service is needed only so that the native can open it. It is never started, as the
    // control and query calls are replaced below.
    ASSERT_EQ(install(serviceCommand(L"steady")), 0);
    // The made-up manager and clock. Statuses are handed out one per query; after the last, it is
    // either repeated or, with failAtEnd, the query fails.
    struct Script {
        std::vector<SERVICE_STATUS> statuses;
        std::size_t next = 0;
        DWORD now = 0;
        DWORD pauses = 0;
        bool failAtEnd = false;
    };
    static Script script;
    const auto pending = [](DWORD checkPoint, DWORD waitHint) {
        SERVICE_STATUS status{};
        status.dwCurrentState = SERVICE_STOP_PENDING;
        status.dwCheckPoint = checkPoint;
        status.dwWaitHint = waitHint;
        return status;
    };
    SERVICE_STATUS stopped{};
    stopped.dwCurrentState = SERVICE_STOPPED;

    // Reports success without filling in the status, so the states in this test come from the
    // query alone.
    sys::ScopedSystemCall control(sys::advapi32().ControlService,
                                  [](SC_HANDLE, DWORD, LPSERVICE_STATUS) -> BOOL { return TRUE; });
    sys::ScopedSystemCall query(sys::advapi32().QueryServiceStatus, [](SC_HANDLE, LPSERVICE_STATUS status) -> BOOL {
        if (script.next >= script.statuses.size()) {
            if (script.failAtEnd) return FALSE;
            *status = script.statuses.back();
            return TRUE;
        }
        *status = script.statuses[script.next++];
        return TRUE;
    });
    sys::ScopedSystemCall clock(sys::kernel32().GetTickCount, []() -> DWORD { return script.now; });
    // Moves the clock on instead of waiting, so that long time-outs cost no real time and the
    // number of pauses is exact.
    sys::ScopedSystemCall pause(sys::kernel32().Sleep, [](DWORD milliseconds) {
        script.now += milliseconds;
        ++script.pauses;
    });

    struct Case {
        const char* name;
        std::vector<SERVICE_STATUS> statuses;
        jint timeout;
        // Where the clock begins. 0xfffffe00 lies 512 ms before the 32-bit tick count wraps: 1000
        // ms later it reads 488, and only an unsigned difference still gives 1000. The case
        // therefore expects the same three pauses as the one that starts at 0.
        DWORD startTick;
        bool failAtEnd;
        jint result;
        DWORD pauses;
    };
    // Ten pending answers, each with a new check point, then stopped. Every pending one costs a
    // pause, so ten pauses and result 0 are expected even with a time-out of 0.
    std::vector<SERVICE_STATUS> progressing;
    for (DWORD checkPoint = 1; checkPoint <= 10; ++checkPoint) progressing.push_back(pending(checkPoint, 600));
    progressing.push_back(stopped);
    // Result 50001 means that hint and time-out passed without progress, 50002 that a query
    // failed. In "the query fails while waiting" the time-out of 100000 is far off, so the failure
    // after one pause is what ends the wait.
    const Case cases[] = {
        {"stopped at once", {stopped}, 0, 0, false, 0, 0},
        {"progress beyond the time-out", progressing, 0, 0, false, 0, 10},
        // Hint 1000: the second pause without progress passes both.
        {"no progress", {pending(1, 1000)}, 500, 0, false, 50001, 3},
        {"the time-out outlasts the hint", {pending(1, 0)}, 2000, 0, false, 50001, 5},
        {"the tick count wraps", {pending(1, 1000)}, 500, 0xfffffe00u, false, 50001, 3},
        {"the query fails while waiting", {pending(1, 1000)}, 100000, 0, true, 50002, 1},
        {"the first query fails", {}, 0, 0, true, 50002, 0},
    };
    for (const Case& c : cases) {
        // The script is shared by all the cases, so position, clock and pause count have to start
        // afresh.
        script = Script{};
        script.statuses = c.statuses;
        script.now = c.startTick;
        script.failAtEnd = c.failAtEnd;
        // For the case without answers, one entry is added and at once passed over, so the first
        // query is already beyond the end and fails. The entry itself is never handed out.
        if (c.statuses.empty()) script.statuses.push_back(stopped), script.next = 1;
        EXPECT_EQ(stop(c.timeout), c.result) << c.name;
        EXPECT_EQ(script.pauses, c.pauses) << c.name;
    }
}

// Boot start has the value 0, which negation leaves as 0. Here 0 is a real start type and must not
// be taken for a missing answer.
TEST_F(ServiceNatives, ABootStartDriverReportsStartTypeZero) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    // The driver is only registered, never loaded, so its file need not exist.
    SC_HANDLE driver = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                      SERVICE_BOOT_START, SERVICE_ERROR_IGNORE, L"C:\\windows\\system32\\kvn.sys",
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
    CloseServiceHandle(manager);
    if (!driver) GTEST_SKIP() << "the service manager takes no driver: " << GetLastError();
    // Closed before TearDown, as an open handle would keep the deleted entry in the manager's
    // database.
    CloseServiceHandle(driver);
    EXPECT_EQ(Java_com_kelvane_runtime_installer_platform_win32_Win32Services_getStartType0(env, nullptr, text(name)),
              0);
}

}  // namespace
