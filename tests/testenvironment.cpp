// Linked into every test executable: the sanitizer settings and the environment the tests expect, so that a test
// behaves the same under ctest, under test discovery and when its executable is started by hand.

#include <cstdlib>

extern "C" __attribute__((used)) const char *__asan_default_options()
{
    return "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1";
}

extern "C" __attribute__((used)) const char *__lsan_default_options()
{
    return "suppressions=" OST_LSAN_SUPPRESSIONS_FILE ":print_suppressions=0";
}

extern "C" __attribute__((used)) const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

namespace {

// Runs before main and before any QApplication reads the platform.
const bool environmentSet = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("OST_TEST_DATA", OST_TEST_DATA_DIR, 0);
    return true;
}();

} // namespace
