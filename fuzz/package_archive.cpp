// A speaker-definition package's zip as a user may install it: its directory is walked once and indexed, and
// every entry it names is read by that index within a bound. A package that names an entry twice is refused
// whole; an open one lists each name once, and every listed entry is found.
//
// The seed corpus is made by fuzz/corpus/package_archive.py.

#include "fuzz/fuzzinput.h"
#include "logic/speakerlib/zipentry.h"

#include <QSet>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    static OstFuzz::InputFile file(QStringLiteral(".wbx"));
    Tav::ZipPackage package(file.write(data, size));
    const QStringList names = package.entryNames();
    if (!package.isOpen() && !names.isEmpty())
        abort();
    if (QSet<QString>(names.begin(), names.end()).size() != names.size())
        abort();
    for (const QString &name : names) {
        if (!package.contains(name))
            abort();
        Tav::ZipEntryStatus status;
        const QByteArray content = package.readAll(name, &status, 1 << 16);
        if (status == Tav::ZipEntryStatus::NoEntry || status == Tav::ZipEntryStatus::NoArchive)
            abort();
        if (content.size() > (1 << 16))
            abort();
    }
    return 0;
}
