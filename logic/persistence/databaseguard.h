#pragma once

// Reading SQLite files that come from outside (project files, device-definition databases): no part of their
// schema may compute a value while they are read, and no cell may be larger than this program stores in one.
// SQLite evaluates a generated column on every read, whatever trusted_schema says, so a file of a few
// kilobytes could otherwise make gigabytes out of nothing.

#include <QSqlDatabase>
#include <QString>

class QSqlError;

namespace Tav {

// The largest cell a read of an outside file takes: a measurement as large as a package may carry one.
constexpr int maxDatabaseCellBytes = 64 << 20;
// The largest stored preset: a hundred times the largest preset of the built-in device types.
constexpr int maxStoredPresetBytes = 4 << 20;
// The longest name a file may hold (of a preset, a measurement, a demo device, the model), and the longest
// device configuration: the program writes at most some dozen characters, a measurement's file name some
// hundred. Shown in lists and boxes, a name of megabytes costs gigabytes.
constexpr int maxStoredTextChars = 4096;
// The longest default of a column: the program's own are numbers and the empty text. A row stored without
// the column reads as its default, so a long one would turn each row of a few bytes into as many bytes as
// the default holds.
constexpr int maxColumnDefaultChars = 16;

// The longest statement of a schema, or of any statement on a guarded connection: the program's own are
// under a kilobyte (values are bound, not written into them). SQLite parses a file's whole schema at its
// first read, so a schema of megabytes would cost as much memory, many times over, before any check.
constexpr int maxStatementBytes = 1 << 20;

// The longest wait for a file that another program holds locked: a busy file is told at once rather than
// after SQLite's usual five seconds.
constexpr int outsideBusyTimeoutMs = 250;

// Why the SQLite file at path is not opened at all: it is not a regular file (a FIFO would hold the open for
// good, a device feed it without end) or larger than Ost::maxProjectFileBytes (outsidefile.h). Empty when it
// may be opened; reads no byte of it.
QString outsideDatabaseRefusal(const QString &path);
// What ATTACH opens the file through: a URI that opens it read-only, so that neither the attach nor the
// detach writes it (SQLite would check a WAL beside it into the file). Needs a connection opened with
// QSQLITE_OPEN_URI; see isAttachedReadOnly.
QString readOnlyUri(const QString &path);
// True when the schema of the connection is attached read-only.
bool isAttachedReadOnly(const QSqlDatabase &database, const QString &schema);
// SQLite's busy and locked errors: another connection, of this program or another, holds the file.
bool isBusyError(const QSqlError &error);
// The reason given for such a file.
QString inUseReason();
// Sets how long a statement waits for a lock; answers the wait before, -1 when the connection is not an open
// SQLite one.
int setBusyTimeout(const QSqlDatabase &database, int ms);

// Sets trusted_schema=OFF on the open connection and bounds what one cell, text or statement may hold
// (SQLite's length limit; a larger value is refused with "string or blob too big" before it is read), and
// every statement to maxStatementBytes, those of the schemas of the files it reads included. Answers the
// cell bound that held before, to restore it with setCellBound; -1 when the connection is not an open SQLite
// one.
int guardConnection(const QSqlDatabase &database, int maxCellBytes = maxDatabaseCellBytes);
// Sets the length limit alone; answers the one before, -1 as above.
int setCellBound(const QSqlDatabase &database, int maxCellBytes);

// Why the tables this program reads from the schema ("main", or the name of an attached file) cannot be read
// safely: one of their names stands for a view or a virtual table, a column is generated or hidden or has a
// default longer than maxColumnDefaultChars, a stored preset is larger than maxStoredPresetBytes, or a name
// or the device configuration is longer than maxStoredTextChars, or one of them carries an index (this
// program's files have none; an index built on another expression and renamed in the schema would answer
// reads, the lengths measured here among them, with keys of its own). Empty when there is nothing to refuse.
// Reads no cell but the sizes of the stored presets and the names.
QString unsafeLayout(const QSqlDatabase &database, const QString &schema = QStringLiteral("main"));

} // namespace Tav
