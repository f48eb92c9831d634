// A module that exports the JNI names of the registration table, standing in
// for the launcher's export table. Built a second time without
// Registry.deleteKey0 (KVN_MODULE_LACKS_DELETE_KEY).
#include "core/native_methods.h"

#ifdef KVN_MODULE_LACKS_DELETE_KEY
// Renamed before the export is formed, so that its JNI name is missing.
#define deleteKey0 deleteKey0Absent
#endif

#define KVN_EXPORT_NAME(cls, method) Java_com_kelvane_runtime_installer_platform_win32_##cls##_##method
#define KVN_EXPORT_NATIVE_OF(cls, method) \
    extern "C" __declspec(dllexport) void KVN_EXPORT_NAME(cls, method)() {}
#define KVN_EXPORT_NATIVE(cls, method, signature) KVN_EXPORT_NATIVE_OF(cls, method)

KVN_NATIVE_METHODS(KVN_EXPORT_NATIVE)
