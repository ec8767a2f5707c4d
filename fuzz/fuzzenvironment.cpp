// Linked into every fuzz target beside the tests' sanitizer settings.

#include <QtGlobal>

namespace {

// Readers log every refused input; at thousands of inputs a second that output drowns libFuzzer's and slows the
// run. OST_FUZZ_LOG=1 keeps it. qFatal still aborts after the handler.
const bool quiet = [] {
    if (!qEnvironmentVariableIsSet("OST_FUZZ_LOG"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return true;
}();

} // namespace
