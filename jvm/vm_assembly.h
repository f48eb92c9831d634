// The complete VM option list of a launch and the invocation arguments record
// that JNI_CreateJavaVM takes: the launch properties, configured and
// version-specific options, the locale option, the default option file, "-J"
// arguments, the class path and the module path, in that order.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

// The record handed to JNI_CreateJavaVM and the option records it points to.
// The option strings belong to the process's option record (vm_options.h),
// which keeps them for the life of the process. Moving keeps the pointers.
struct VmInitArguments {
    VmInitArguments() = default;
    VmInitArguments(const VmInitArguments&) = delete;
    VmInitArguments& operator=(const VmInitArguments&) = delete;
    VmInitArguments(VmInitArguments&&) = default;
    VmInitArguments& operator=(VmInitArguments&&) = default;

    std::vector<JavaVMOption> options;
    JavaVMInitArgs args{};
};

// Appends every option source to the process's option record in its order
// and fills record from it. A required class-path or module-path entry that
// is missing ends the launcher (messages 1006 and 1008).
void buildVmOptions(const std::vector<std::string>& launchProperties, const std::vector<std::wstring>& arguments,
                    VmInitArguments& record);

// The configured option string, the first version-specific line whose
// condition holds for the loaded runtime, and the locale option.
void addConfiguredOptions(const std::vector<std::wstring>& arguments);

// The entries of config key 121 (class path) or 132 (module path) appended to
// builder, each followed by ";".
void appendPathEntries(int key, std::string& builder);
