#pragma once

// The result file of one parameter set of a scripted run, grown by one entry per step. After every step the
// file is, byte for byte, Qt's indented form of {"name": name, "results": [entries so far]}, flushed to the
// disk. The first entry writes the whole file through a sibling (which also clears what earlier writes to
// that name left behind); every later entry writes only its own bytes over the file's closing lines, so that
// a run of n steps writes in proportion to n. Space for them is taken before a byte changes: a full disk
// leaves the file as the step before left it.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Zos {

class ResultFileWriter
{
public:
    // Writes nothing yet.
    ResultFileWriter(const QString &path, const QString &name);

    // Throws Ost::Exception "Failed writing %1: %2" with the path and the reason; the file then holds the
    // entries before, also when it changed under the writer (which is then the reason).
    void append(const QJsonObject &entry);

    const QString &path() const { return m_path; }
    int entryCount() const { return m_entries; }

private:
    [[noreturn]] void fail(const QString &reason) const;
    void appendInPlace(const QByteArray &entry);

    QString m_path;
    QByteArray m_head; // the file up to the first entry
    qint64 m_size = 0; // of the file as written
    int m_entries = 0;
};

} // namespace Zos
