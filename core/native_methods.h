// The natives the launcher registers: 82 methods of 16 classes of the Java
// installer, in registration order, each with its JNI signature. One list
// serves the registration, the test module that exports the names and the
// check of the signatures against a real JVM. No system calls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// X(class, method, signature) for every entry, in table order; the classes
// in registration order, each with its methods together.
#define KVN_NATIVE_METHODS(X) \
    X(FileVersion, compare0, "(Ljava/lang/String;Ljava/lang/String;)I") \
    X(FolderInfo, getSpecialFolder0, "(IZ)Ljava/lang/String;") \
    X(FolderInfo, getPathFromRegistry0, "(Ljava/lang/String;)Ljava/lang/String;") \
    X(FolderInfo, getWindowsDirectory0, "()Ljava/lang/String;") \
    X(FolderInfo, getSystemDirectory0, "()Ljava/lang/String;") \
    X(FolderInfo, getDriveType0, "(Ljava/lang/String;)I") \
    X(FolderInfo, getShortPathName0, "(Ljava/lang/String;)Ljava/lang/String;") \
    X(FolderInfo, getUniversalPathName0, "(Ljava/lang/String;)Ljava/lang/String;") \
    X(Misc, reboot0, "()V") \
    X(Misc, getRunningModules0, "(Z)[Ljava/lang/String;") \
    X(Misc, getEnvVarPairs0, "()[Ljava/lang/String;") \
    X(Misc, broadcastSettingChange0, "()V") \
    X(Misc, getPhysicalMemory0, "()J") \
    X(Misc, getFreeDiskSpace0, "(Ljava/lang/String;)J") \
    X(Misc, moveWithDelayUntilReboot0, "(Ljava/lang/String;Ljava/lang/String;)Z") \
    X(Misc, toFront0, "()V") \
    X(Misc, terminateProcesses0, "([IZI)I") \
    X(Misc, getWindowTitle0, "(I)Ljava/lang/String;") \
    X(Misc, setForegroundWindow0, "(J)V") \
    X(Misc, getTopLevelWindows0, "(Ljava/lang/Class;I)[Lcom/kelvane/api/windows/WindowInfo;") \
    X(Misc, getPidFromHandle0, "(J)I") \
    X(ObjectPicker, show0, "(ZZZZZ)[Lcom/kelvane/runtime/installer/platform/win32/ObjectPicker$Result;") \
    X(ShellLink, createWide0, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;ZLjava/lang/String;I)Z") \
    X(ShellLink, changeNotify0, "([B[B)Z") \
    X(ShellLink, initialize0, "()Z") \
    X(ShellLink, uninitialize, "()Z") \
    X(VistaFileChooser, initialize0, "()V") \
    X(VistaFileChooser, displayDialog0, "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IIZLjava/lang/String;[Ljava/lang/String;[Ljava/lang/String;I[Ljava/lang/String;[Z)[Ljava/lang/String;") \
    X(VistaTaskDialog, show0, "(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;IIILjava/lang/String;[Ljava/lang/String;I)I") \
    X(VistaTaskDialog, init0, "()V") \
    X(Win32CommunicationBackend, getInvalidHandle0, "()J") \
    X(Win32CommunicationBackend, createListener0, "(Ljava/lang/String;)J") \
    X(Win32CommunicationBackend, readDataBlock0, "(J)[B") \
    X(Win32CommunicationBackend, writeDataBlock0, "(J[B)Z") \
    X(Win32CommunicationBackend, connectClient0, "(Ljava/lang/String;)J") \
    X(Win32CommunicationBackend, connectNamedPipe0, "(J)Z") \
    X(Win32CommunicationBackend, disconnectNamedPipe0, "(J)V") \
    X(Win32CommunicationBackend, closeHandle0, "(J)V") \
    X(Win32CommunicationBackend, isProcessAlive0, "(I)Z") \
    X(Win32CommunicationBackend, getCurrentProcessId0, "()I") \
    X(Win32Proxy, getIEConfig0, "([Ljava/lang/String;)I") \
    X(Win32Proxy, getDefaultConfig0, "([Ljava/lang/String;)I") \
    X(Win32Proxy, getAutoProxyConfig0, "([Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IIZ)J") \
    X(Win32Proxy, loadFunctions0, "()Z") \
    X(Win32UserInfo, isMemberOfGroup0, "(I)Z") \
    X(Win32UserInfo, executeElevated0, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)Z") \
    X(Win32UserInfo, getElevationType0, "()I") \
    X(Win32UserInfo, addUser0, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;ZZ)Ljava/lang/String;") \
    X(Win32UserInfo, deleteUser0, "(Ljava/lang/String;Ljava/lang/String;)I") \
    X(Win32UserInfo, deleteLocalGroup0, "(Ljava/lang/String;Ljava/lang/String;)I") \
    X(Win32UserInfo, getAccountName0, "(Ljava/lang/String;Z)Ljava/lang/String;") \
    X(Win32UserInfo, getUserProfileDirectory0, "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;") \
    X(Win32UserInfo, getUserSid0, "()Ljava/lang/String;") \
    X(Win32UserInfo, setLsaAccountRight0, "(Ljava/lang/String;Ljava/lang/String;Z)Z") \
    X(WinGuiHelper, getPeer0, "(Ljava/awt/Window;Ljava/lang/Class;)Ljava/lang/Object;") \
    X(WinGuiHelper, getHwnd0, "(Ljava/lang/Object;Ljava/lang/reflect/Method;)J") \
    X(ACLHandling, addACE, "(Ljava/lang/String;ZZZZZILjava/lang/String;)Z") \
    X(Registry, keyExists0, "(ILjava/lang/String;I)Z") \
    X(Registry, createKey0, "(ILjava/lang/String;I)Z") \
    X(Registry, getValue0, "(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;") \
    X(Registry, setValue0, "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/Object;II)Z") \
    X(Registry, deleteValue0, "(ILjava/lang/String;Ljava/lang/String;I)V") \
    X(Registry, deleteKey0, "(ILjava/lang/String;ZI)V") \
    X(Registry, saveKey0, "(ILjava/lang/String;Ljava/lang/String;I)Z") \
    X(Registry, restoreKey0, "(ILjava/lang/String;Ljava/lang/String;I)Z") \
    X(Registry, enumSubKeys0, "(ILjava/lang/String;I)[Ljava/lang/String;") \
    X(Registry, enumValues0, "(ILjava/lang/String;I)[Ljava/lang/String;") \
    X(Registry, changeNotifyAssociations0, "()V") \
    X(Win32Exec, launch0, "(Ljava/lang/String;Ljava/lang/String;)I") \
    X(Win32Handle, list0, "()[Ljava/lang/Object;") \
    X(Win32Handle, close0, "(I)Z") \
    X(Win32Handle, getDeviceName0, "(Ljava/lang/String;)Ljava/lang/String;") \
    X(Win32Services, installService0, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I") \
    X(Win32Services, changeServiceConfig0, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I") \
    X(Win32Services, setRestartServiceConfig0, "(Ljava/lang/String;ZIII)I") \
    X(Win32Services, setDelayedAutoStart0, "(Ljava/lang/String;Z)I") \
    X(Win32Services, stopService0, "(Ljava/lang/String;I)I") \
    X(Win32Services, startService0, "(Ljava/lang/String;[Ljava/lang/String;)I") \
    X(Win32Services, uninstallService0, "(Ljava/lang/String;)I") \
    X(Win32Services, queryStatus0, "(Ljava/lang/String;)I") \
    X(Win32Services, getStartType0, "(Ljava/lang/String;)I") \
    X(Win32Services, getServiceBinary0, "(Ljava/lang/String;)Ljava/lang/String;")

namespace kvn {

// The package of the sixteen classes, and the prefix of every export name:
// the prefix, the class, "_" and the method.
constexpr const char* kNativePackage = "com/kelvane/runtime/installer/platform/win32/";
// JNI looks up an unregistered native by this kind of export name, with the dots of the package
// turned into underscores. A real underscore in a package, class or method name would have to be
// written "_1"; the names in the table have none, so plain joining is enough. Moving the Java
// classes to another package means changing this prefix, kNativePackage and the class names inside
// the signatures together.
constexpr const char* kNativeExportPrefix = "Java_com_kelvane_runtime_installer_platform_win32_";

// One row of the table, filled by the macro from the stringized class and method and the signature
// literal. The three pointers refer to string literals, so rows can be copied freely and nothing
// is released. A method is identified by class and name together, because a name alone can repeat:
// show0 exists in both ObjectPicker and VistaTaskDialog.
struct NativeMethod {
    // Comes without the package, so it has to pass through nativeClassInternalName before JNI can
    // find the class. nativeClasses also groups neighbouring rows by this text.
    const char* className;  // simple name: "Registry"
    // Has to equal the Java method's name exactly, including the trailing 0 where there is one;
    // uninitialize and addACE have none. No class lists the same name twice, so the export name
    // needs no signature suffix for overloads.
    const char* name;
    // JNI descriptor with the parameter types in parentheses and the return type behind them. For
    // deleteKey0, "(ILjava/lang/String;ZI)V" reads as int, String, boolean, int, returning void. J
    // is a long, a leading [ makes an array, and a class name ends in a semicolon. Registration
    // fails when the Java declaration differs, so both sides have to change together.
    const char* signature;
};

// Has to be raised or lowered with the list. With too many entries the array does not compile;
// with too few the last rows hold null pointers, and nativeClasses would pass one to strcmp.
constexpr std::size_t kNativeMethodCount = 82;
// Kept by hand: nativeClasses finds the groups from the rows and does not read this number. It
// equals the size of that result as long as each class keeps its methods adjacent, so adding a
// class means updating it here.
constexpr std::size_t kNativeClassCount = 16;
// Defined once in the source file by expanding the list, so the index of a row is its position in
// the macro. Inserting a row shifts the first index of the classes behind it, which is why those
// indexes are computed and not written down.
extern const NativeMethod kNativeMethods[kNativeMethodCount];

// One class of the table: its methods are kNativeMethods[first, first + count).
struct NativeClass {
    // Borrowed from the className of the group's first row, so it is a simple name too and needs
    // no cleanup.
    const char* name;
    // Index of the group's first row. FileVersion takes row 0, so FolderInfo starts at 1 and Misc,
    // after the seven methods of FolderInfo, at 8.
    std::size_t first;
    // At least 1, since a group is created for a row that is then counted. FolderInfo has first 1
    // and count 7, so its rows are 1 to 7 and row 8 belongs to the next class.
    std::size_t count;
};

// The classes in registration order.
std::vector<NativeClass> nativeClasses();

// "com/kelvane/runtime/installer/platform/win32/Registry"
std::string nativeClassInternalName(const char* className);
// "Java_com_kelvane_runtime_installer_platform_win32_Registry_deleteKey0"
std::string nativeExportName(const NativeMethod& method);

}  // namespace kvn
