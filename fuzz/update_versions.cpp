// Server text: a version list as the update server would send it, evaluated against a running version that
// occurs in most seeds. Whatever the text, every file the evaluation enters stays below the server's base
// address, in the folder of a version.

#include "fuzz/fuzzinput.h"
#include "ui/kit/systemupdatechecker.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "update_versions";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QString base = QStringLiteral("http://127.0.0.1:8000/updates/");
    SystemUpdateChecker checker(QStringLiteral("1.0"), base);
    checker.evaluateVersions(OstFuzz::bytes(data, size));
    for (auto it = checker.files().cbegin(); it != checker.files().cend(); ++it) {
        const QString url = it.value().toString();
        const QString &key = it.key();
        if (!url.startsWith(base) || key.startsWith(QLatin1Char('/')) || key.startsWith(QLatin1Char('\\')))
            abort();
        // "cats/<version>.cat" may end in "..cat"; no part of a key may climb out of the folder.
        const QRegularExpression separators(QStringLiteral("[/\\\\]"));
        if (key.split(separators).contains(QStringLiteral("..")))
            abort();
        if (!key.startsWith(QLatin1String("cats/")) && !SystemUpdateChecker::isSafeServerName(key))
            abort();
    }
    return 0;
}
