#pragma once

// The parse behind the text import of measured curves: a table of numbers (frequency and two value columns)
// written by another tool, turned into a complex response on the linear 0 … fs/2 grid. Widget-free, so the
// importer, its tests and the fuzzer share it. Plain functions, any thread.

#include "core/dsp/sampledresponse.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace Ost {

// Outcome of reading and parsing; the importer's state and its status text follow it.
enum TextCurveState : int
{
    TextCurveNotInitialised = 0,
    TextCurveOpenFailed = 1,
    TextCurveReadFailed = 2,     // too large, too many or too long lines, unreadable, or fewer than 2 lines
    TextCurveNotANumber = 3,     // a cell that does not convert, or converts to a non-finite value
    TextCurveColumnsMissing = 4, // no rows, or a first row without exactly 3 cells
    TextCurveTooFewSamples = 5,  // 8 rows or fewer
    TextCurveNotLinear = 6,      // frequencies not on 0, Δ, 2Δ, … (within 1 Hz)
    TextCurveNotPowerOfTwo = 7,  // row count not 2^N + 1
    TextCurveUnknownRate = 8,    // twice the last frequency, in kHz or Hz, within 5 % of no standard rate
    TextCurveReady = 9,
};

// A file larger than this is refused unread; the largest useful curve (32769 rows) is about 1 MiB.
constexpr qint64 maxTextCurveFileSize = qint64(64) << 20;
// The largest curve the importer takes: 2^15 + 1 points, the finest grid the system computes on (above 96
// kHz).
constexpr int maxTextCurveSamples = 32769;
// Lines of a file: the largest curve with room for a header and a footer. Reading stops at the first line
// past it, and at the first line longer than maxTextCurveLineLength (three numbers need well under 100
// characters).
constexpr int maxTextCurveLines = maxTextCurveSamples + 1024;
constexpr int maxTextCurveLineLength = 512;
// Cells of a row beyond these are not split off: a curve needs three, and a full file of short cells would
// otherwise cost millions of strings.
constexpr int maxTextCurveCells = 16;

struct TextCurveSettings
{
    int headerLines = 0;                                     // lines skipped before the table
    QRegularExpression separator{QStringLiteral("\\,")};     // cells split at every match, empty parts dropped
    QLocale locale = QLocale::c();                           // number conversion
    int columnLayout = 0; // 0 real/imaginary in Pa, 1 magnitude in Pa/phase in °, 2 level in dB SPL/phase in °
    bool ignoreFooter = false; // the first row with a non-number ends the table instead of failing
};

struct TextCurveParse
{
    int state = TextCurveNotInitialised;
    QList<QStringList> rows; // the cells of the table's lines (cut at the footer), maxTextCurveCells at most
    QString footer;          // lines from the first non-number row on, joined by line feeds, when ignored
    SampledResponse result;  // values only in TextCurveReady
};

// The lines of a file's bytes: read as Latin-1, carriage returns dropped (as a file read in text mode), split
// at every line feed, empty lines kept. Read line by line: false, with no lines, at the first line past
// maxTextCurveLines or longer than maxTextCurveLineLength.
bool textCurveLines(const QByteArray &bytes, QStringList *lines);

// Reads the file's lines: TextCurveOpenFailed when it does not exist or open, TextCurveReadFailed when it is
// not a regular file or larger than maxTextCurveFileSize (nothing read then, outsidefile.h), has too many or
// too long lines (read up to the first of them), cannot be read or has fewer than 2 lines;
// TextCurveNotInitialised with the lines otherwise.
int readTextCurveFile(const QString &path, QStringList *lines);

// The rows of the lines after the header, checked and converted; TextCurveReadFailed for fewer than 2 lines,
// or more than maxTextCurveLines.
TextCurveParse parseTextCurve(const QStringList &lines, const TextCurveSettings &settings);
// Bytes as a file holds them: textCurveLines, then the parse.
TextCurveParse parseTextCurve(const QByteArray &bytes, const TextCurveSettings &settings);

} // namespace Ost
