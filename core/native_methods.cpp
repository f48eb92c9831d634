#include "core/native_methods.h"

#include <cstring>

namespace kvn {

#define KVN_NATIVE_ENTRY(cls, method, signature) {#cls, #method, signature},
const NativeMethod kNativeMethods[kNativeMethodCount] = {KVN_NATIVE_METHODS(KVN_NATIVE_ENTRY)};
#undef KVN_NATIVE_ENTRY

std::vector<NativeClass> nativeClasses() {
    std::vector<NativeClass> classes;
    for (std::size_t i = 0; i < kNativeMethodCount; ++i) {
        // Opens a group whenever the class name differs from the previous one, comparing text
        // rather than pointers. A class whose methods were not adjacent would appear twice.
        if (classes.empty() || std::strcmp(classes.back().name, kNativeMethods[i].className) != 0) {
            classes.push_back({kNativeMethods[i].className, i, 0});
        }
        // Runs for the entry that opened the group too, which is why a new group starts at 0.
        ++classes.back().count;
    }
    return classes;
}

std::string nativeClassInternalName(const char* className) { return std::string(kNativePackage) + className; }

std::string nativeExportName(const NativeMethod& method) {
    return std::string(kNativeExportPrefix) + method.className + "_" + method.name;
}

}  // namespace kvn
