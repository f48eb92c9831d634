// Cases that fail on their first attempt and pass on a second, to show that
// the test runner starts a case again only after Wine lost a process start,
// and that the entry then passes on the second attempt alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

bool secondAttempt() {
    const char* attempt = std::getenv("KVN_WINE_RUN_ATTEMPT");
    return attempt && std::strcmp(attempt, "2") == 0;
}

}  // namespace

TEST(LostStart, ACaseIsRunOnceMore) {
    if (!secondAttempt()) ADD_FAILURE() << "starting the child failed: error 1359";
}

TEST(LostStart, AnEntryIsRunOnceMore) {
    if (!secondAttempt()) ADD_FAILURE() << "starting the child failed: error 1359";
}

// Registered as an entry that must fail: a second attempt would pass it.
TEST(LostStart, AnOrdinaryFailureIsNotRunAgain) {
    if (!secondAttempt()) ADD_FAILURE() << "an ordinary failure";
}
