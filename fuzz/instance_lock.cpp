// A profile's lock file as a start finds it: left by a crash, by an older version, by another host, damaged or
// long. What it names is only read for messages; nobody holds the lock, so the start takes it, and the file
// then names the start.

#include "app/instancelock.h"
#include "fuzz/fuzzinput.h"

#include <QCoreApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static OstFuzz::InputFile file(QStringLiteral(".lock"));
    InstanceLock lock(file.write(data, size));
    lock.holder();
    if (!lock.tryLock() || lock.holder().pid != QCoreApplication::applicationPid() || lock.holder().quitting)
        std::abort();
    lock.markQuitting();
    if (!lock.holder().quitting)
        std::abort();
    return 0;
}
