#pragma once

// The one way this program reads a file that comes from outside (a user's file, a package, a script, the
// settings file): it must be a regular file no larger than the bound of its kind, checked on the opened
// descriptor before the first byte is read. A FIFO would otherwise hang the reader for good, a link to a
// device such as /dev/zero feed it without end, and a huge file cost its size in memory. The open never
// blocks and never makes a terminal the controlling one.

#include "core/preset/exception.h"

#include <QByteArray>
#include <QString>

class QFile;

namespace Ost {

// The bounds by kind: each leaves a wide margin above the largest file of its kind the program writes or
// real users keep.
// Project files, device-definition databases, rescue points: SQLite files whose cells are bounded one by one
// besides; real ones hold some MB.
constexpr qint64 maxProjectFileBytes = qint64(1) << 30;
// Speaker-definition packages (zip): entries are bounded one by one besides; real ones hold some 10 MB.
constexpr qint64 maxPackageFileBytes = qint64(2) << 30;
// Design scripts and other JSON configuration files: some kB. Parsed, JSON costs about fifteen times its
// size.
constexpr qint64 maxJsonFileBytes = qint64(4) << 20;
// The result file of a design run, read back by a later run: one entry per step, some kB each.
constexpr qint64 maxResultFileBytes = qint64(64) << 20;
// The settings file (INI): some kB of paths and window states.
constexpr qint64 maxSettingsFileBytes = qint64(1) << 20;
// A preset file (XML, user presets .rux among them): the stored preset's bound.
constexpr qint64 maxPresetFileBytes = qint64(4) << 20;
// A measurement file (.spk, .frq, .mls, .crp, .dat, text curves): a full-sphere balloon is 5.2 MB.
constexpr qint64 maxMeasurementFileBytes = qint64(64) << 20;

// A firmware file: flash images of 16 MBit and some MB of update files.
constexpr qint64 maxFirmwareFileBytes = qint64(64) << 20;

// A file refused unread: "Cannot read \"<file>\": <why>".
class OutsideFileRefused : public ConfigurationError
{
public:
    OutsideFileRefused(const QString &path, const QString &why);
};

// Why the file at path cannot be read within maxBytes ("does not exist", "is a FIFO, not a regular file", "is
// larger than N bytes", ...), found by opening it without blocking and looking at what was opened; empty when
// it can. Reads no byte of it. For readers that open the path themselves (SQLite).
QString outsideFileRefusal(const QString &path, qint64 maxBytes);

// Opens file (named, not open) for reading after the check above; false with the reason in why (when given)
// when it is refused or does not open.
bool openOutsideFile(QFile &file, qint64 maxBytes, QString *why = nullptr);

// The whole file, read through openOutsideFile and never past maxBytes even if it grows meanwhile; false with
// the reason in why when it is refused.
bool tryReadOutsideFile(const QString &path, qint64 maxBytes, QByteArray *content, QString *why = nullptr);

// As tryReadOutsideFile; throws OutsideFileRefused instead.
QByteArray readOutsideFile(const QString &path, qint64 maxBytes);

} // namespace Ost
