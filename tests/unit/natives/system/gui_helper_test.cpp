// WinGuiHelper: a Java window's peer and the peer's native handle, and the
// failures that must neither crash the VM nor leave an exception behind.
#include <gtest/gtest.h>

#include "jni_host.h"
#include "natives/gui_helper_natives.h"
#include "natives_test_support.h"

namespace {

constexpr const char* kPeerType = "Ljava/awt/peer/ComponentPeer;";
constexpr jlong kHandle = 0x5678;

class WindowHandle : public testing::Test {
protected:
    WindowHandle() {
        // The natives keep the field and method ids they have looked up from one call to the next.
        // Without this reset, an id from an earlier test would answer the calls with a null class
        // or method that must give null or zero.
        forgetWindowHandleLookups();
        host.defineClass("test/Peer").method("getHWnd", "()J", [](jnihost::Call&) {
            return jnihost::Value::longValue(kHandle);
        });
        host.defineClass("test/Window").field("peer", kPeerType);
        // Has no peer field, so a lookup on this class fails.
        host.defineClass("test/Canvas");
    }

    jobject getPeer(jobject window, const char* windowClass) {
        return Java_com_kelvane_runtime_installer_platform_win32_WinGuiHelper_getPeer0(
            host.env(), nullptr, window, windowClass ? host.findClass(windowClass) : nullptr);
    }
    jlong getHwnd(jobject peer, jobject method) {
        return Java_com_kelvane_runtime_installer_platform_win32_WinGuiHelper_getHwnd0(host.env(), nullptr, peer,
                                                                                      method);
    }
    // Also stores the new peer in the fixture. Tests compare against that member, which stays null
    // until this has run.
    jobject windowWithPeer() {
        jobject window = host.newObject("test/Window");
        peer = host.newObject("test/Peer");
        host.setField(window, "peer", jnihost::Value::object(peer));
        return window;
    }

    jnihost::Host host;
    jobject peer = nullptr;
};

TEST_F(WindowHandle, ThePeerAndItsHandle) {
    jobject window = windowWithPeer();
    EXPECT_EQ(getPeer(window, "test/Window"), peer);
    jobject method = host.reflectedMethod("test/Peer", "getHWnd", "()J");
    EXPECT_EQ(getHwnd(peer, method), kHandle);
    // The ids are kept: later calls need neither the class nor the method.
    EXPECT_EQ(getPeer(window, nullptr), peer);
    EXPECT_EQ(getHwnd(peer, nullptr), kHandle);
    EXPECT_TRUE(host.refusedCalls().empty());
}

TEST_F(WindowHandle, AClassWithoutThePeerFieldGivesNullAndIsNotRemembered) {
    jobject window = windowWithPeer();
    // The failed lookup comes first on purpose: had it been remembered, the good window below
    // would get null as well.
    EXPECT_EQ(getPeer(host.newObject("test/Canvas"), "test/Canvas"), nullptr);
    EXPECT_FALSE(host.exceptionPending());
    EXPECT_EQ(getPeer(window, "test/Window"), peer);
    EXPECT_TRUE(host.refusedCalls().empty());
}

TEST_F(WindowHandle, NullWindowsPeersAndClassesAreNoCalls) {
    jobject window = windowWithPeer();
    EXPECT_EQ(getPeer(nullptr, "test/Window"), nullptr);
    // The order matters here. The call above named the class but had no window; had it stored the
    // field id, this call without a class would return the peer instead of null.
    EXPECT_EQ(getPeer(window, nullptr), nullptr);
    // A window that is not displayable yet has no peer.
    EXPECT_EQ(getPeer(host.newObject("test/Window"), "test/Window"), nullptr);
    EXPECT_EQ(getHwnd(nullptr, host.reflectedMethod("test/Peer", "getHWnd", "()J")), 0);
    // Works the same way: the method passed with the null peer above must not have been kept, or
    // this call would return the handle.
    EXPECT_EQ(getHwnd(peer, nullptr), 0);
    EXPECT_FALSE(host.exceptionPending());
    EXPECT_TRUE(host.refusedCalls().empty());
    // The refused calls leave nothing behind that spoils a proper one.
    EXPECT_EQ(getHwnd(peer, host.reflectedMethod("test/Peer", "getHWnd", "()J")), kHandle);
}

TEST_F(WindowHandle, AMethodThatThrowsGivesZeroAndNoPendingException) {
    host.defineClass("test/BrokenPeer").method("getHWnd", "()J", [](jnihost::Call& call) {
        // Leaves an exception pending inside the Java method; the native has to clear it before it
        // returns zero.
        call.host.throwNew("java/lang/IllegalStateException", L"not displayable");
        return jnihost::Value::longValue(0);
    });
    jobject broken = host.newObject("test/BrokenPeer");
    EXPECT_EQ(getHwnd(broken, host.reflectedMethod("test/BrokenPeer", "getHWnd", "()J")), 0);
    EXPECT_FALSE(host.exceptionPending());
    EXPECT_TRUE(host.refusedCalls().empty());
}

}  // namespace
