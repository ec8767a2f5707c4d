/*
 * Keeps the key text as state shared behind one mutex; both accessors lock it, and an empty stored
 * text stands for the built-in one.
 */
#include "core/preset/presetkey.h"

#include <QMutex>
#include <QMutexLocker>

namespace Ost {

namespace {

// The one place of the built-in key text.
const char kBuiltinKeyText[] = "zeoiZKOeOcgaK7QiCFFnOx4g3WQMHn8q4WCAtrCV";

QMutex &keyMutex()
{
    static QMutex mutex;
    return mutex;
}

QByteArray &configuredKey()
{
    static QByteArray key;
    return key;
}

} // namespace

QByteArray presetKeyText()
{
    QMutexLocker lock(&keyMutex());
    const QByteArray &key = configuredKey();
    // The result is copied out before the lock is released.
    return key.isEmpty() ? QByteArray(kBuiltinKeyText) : key;
}

void setPresetKeyText(const QByteArray &keyText)
{
    QMutexLocker lock(&keyMutex());
    configuredKey() = keyText;
}

} // namespace Ost
