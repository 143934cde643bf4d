// The leak check of a sanitized test executable, made once every test has run and before the
// static objects go. At the process's own end the check would stop the world while the threads
// that static destructors join (D-Bus, the thread pool) are still on their way out, and the
// checker's tracer then reads a thread that is half gone: it fails now and then on a loaded
// machine although every test passed. Here every thread is alive and idle.

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#if __has_include(<QThreadPool>)
#define KALMORA_LEAK_CHECK_QT 1
#include <QThreadPool>
#endif

namespace {

class LeakCheckAtTheEnd : public ::testing::Environment {
public:
    void SetUp() override {
#ifdef KALMORA_LEAK_CHECK_QT
        // No pool thread leaves by itself, so none can be leaving while the check runs.
        QThreadPool::globalInstance()->setExpiryTimeout(-1);
#endif
    }
    void TearDown() override {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_do_leak_check(); // the end of the process checks no more after this
#endif
    }
};

[[maybe_unused]] ::testing::Environment* const kLeakCheckAtTheEnd =
    ::testing::AddGlobalTestEnvironment(new LeakCheckAtTheEnd);

} // namespace
