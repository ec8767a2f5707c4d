#pragma once

// The parse behind the text import of FIR coefficients: one number per token, the tokens separated by a chosen
// character and written in a chosen locale's number format. Widget-free, so the importer, its tests and the
// fuzzer share it. Plain functions, any thread.

#include <QByteArray>
#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <vector>

namespace Ost {

// Reading states; the numbers and texts are those of the text curve import.
enum TextFirState : int {
    TextFirNotInitialised = 0,
    TextFirOpenFailed = 1,
    TextFirReadFailed = 2, // larger than maxTextFirFileSize or unreadable
    TextFirNotANumber = 3, // a token that does not convert, or converts to a non-finite value
    TextFirReady = 4,
    TextFirReadyPadded = 5, // an odd count padded with one tap 0.0
};

// A file larger than this is refused unread; 16384 taps of 20 characters each take about 330 kB.
constexpr qint64 maxTextFirFileSize = qint64(16) << 20;

struct TextFirParse
{
    int state = TextFirNotInitialised;
    QStringList tokens;      // the parts between separators, as they stand in the file, empty parts dropped
    std::vector<float> taps; // in file order; only in the two ready states, always an even count
};

// The text of a file's bytes: Latin-1, carriage returns dropped (as a file read in text mode).
QString textFirText(const QByteArray &bytes);

// Reads the file's text: TextFirOpenFailed when it does not exist or open, TextFirReadFailed when it is not a
// regular file or larger than maxTextFirFileSize (nothing read then, outsidefile.h) or cannot be read;
// TextFirNotInitialised with the text otherwise.
int readTextFirFile(const QString &path, QString *text);

// Splits at the separator; each token is trimmed and its inner white space collapsed, blank ones are skipped,
// the others converted to float with the locale. The first that does not convert (or is not finite) gives
// TextFirNotANumber and no taps. A text without any number gives TextFirReady with no taps.
TextFirParse parseTextFir(const QString &text, QChar separator, const QLocale &locale);

} // namespace Ost
