// The copy of a password that the natives hand to Windows: read into a block
// of its own, never through the characters the VM hands out (HotSpot gives
// its own copy, which nobody wipes), and wiped before the block is freed.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jni_host.h"
#include "natives/jni_support.h"
#include "platform/system_calls.h"

namespace {

using namespace std::string_literals;

// The VM's functions that give out its own characters, counted while a
// CountedVmCharacters is alive.
struct VmCharacters {
    const JNINativeInterface_* original = nullptr;
    int handedOut = 0;
};
VmCharacters vmCharacters;

const jchar* JNICALL countedStringChars(JNIEnv* env, jstring text, jboolean* isCopy) {
    ++vmCharacters.handedOut;
    return vmCharacters.original->GetStringChars(env, text, isCopy);
}

const jchar* JNICALL countedStringCritical(JNIEnv* env, jstring text, jboolean* isCopy) {
    ++vmCharacters.handedOut;
    return vmCharacters.original->GetStringCritical(env, text, isCopy);
}

class CountedVmCharacters {
public:
    explicit CountedVmCharacters(JNIEnv* env) : env_(env), table_(*env->functions) {
        vmCharacters = VmCharacters{env->functions, 0};
        table_.GetStringChars = countedStringChars;
        table_.GetStringCritical = countedStringCritical;
        env_->functions = &table_;
    }
    ~CountedVmCharacters() { env_->functions = vmCharacters.original; }
    CountedVmCharacters(const CountedVmCharacters&) = delete;
    CountedVmCharacters& operator=(const CountedVmCharacters&) = delete;

private:
    JNIEnv* env_;
    JNINativeInterface_ table_;
};

// Every block handed back through the table, as it was at that moment.
struct FreedBlock {
    SIZE_T bytes;
    bool allZero;
};
std::vector<FreedBlock> freedBlocks;

BOOL WINAPI inspectingHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    const SIZE_T size = HeapSize(heap, 0, block);
    const auto* bytes = static_cast<const unsigned char*>(block);
    freedBlocks.push_back({size, std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; })});
    return HeapFree(heap, flags, block);
}

class SecretCopies : public testing::Test {
protected:
    void SetUp() override { freedBlocks.clear(); }
    void TearDown() override {
        EXPECT_TRUE(host.refusedCalls().empty()) << host.refusedCalls().front();
        EXPECT_EQ(host.unreleased(), 0u);
    }

    jnihost::Host host;
    JNIEnv* env = host.env();
    sys::ScopedSystemCall<decltype(&::HeapFree)> inspect{sys::kernel32().HeapFree, inspectingHeapFree};
};

TEST_F(SecretCopies, APasswordIsCopiedWholeAndWipedBeforeItsBlockIsFreed) {
    const std::wstring password = L"s3cr\0t"s;
    {
        CountedVmCharacters counted(env);
        const natives::SecretWideCopy copy = natives::javaSecretToWide(env, host.string(password));
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_EQ(std::wstring(copy.get(), password.size() + 1), password + L'\0') << "every unit and a terminator";
        EXPECT_EQ(vmCharacters.handedOut, 0) << "the VM's own copy of the characters was taken";
        EXPECT_TRUE(freedBlocks.empty());
    }
    ASSERT_EQ(freedBlocks.size(), 1u) << "the copy's block goes back through the table";
    EXPECT_GE(freedBlocks[0].bytes, (password.size() + 1) * sizeof(wchar_t));
    EXPECT_TRUE(freedBlocks[0].allZero) << "the block still held the password when it was freed";
}

TEST_F(SecretCopies, AnEmptyPasswordIsAnEmptyTextAndNullStaysNull) {
    {
        const natives::SecretWideCopy empty = natives::javaSecretToWide(env, host.string(L""));
        ASSERT_NE(empty.get(), nullptr);
        EXPECT_EQ(empty.get()[0], L'\0');
        const natives::SecretWideCopy none = natives::javaSecretToWide(env, nullptr);
        EXPECT_EQ(none.get(), nullptr);
    }
    ASSERT_EQ(freedBlocks.size(), 1u);
    EXPECT_TRUE(freedBlocks[0].allZero);
}

}  // namespace
