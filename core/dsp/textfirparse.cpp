/*
 * Turns the bytes of a coefficient file into an even number of float taps. readTextFirFile fetches
 * and decodes the text and reports failure as a state; parseTextFir needs only that text, so it
 * can run again with another separator or locale.
 */
#include "core/dsp/textfirparse.h"

#include "core/preset/outsidefile.h"

#include <QDebug>
#include <QFileInfo>

#include <cmath>

namespace Ost {

QString textFirText(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    copy.replace('\r', QByteArray());
    return QString::fromLatin1(copy);
}

int readTextFirFile(const QString &path, QString *text)
{
    QByteArray bytes;
    QString why;
    if (!tryReadOutsideFile(path, maxTextFirFileSize, &bytes, &why)) {
        qWarning().noquote() << "Not reading" << path << ":" << why;
        // A path that exists gives TextFirReadFailed whatever the reason, which itself goes only
        // to the log.
        return QFileInfo::exists(path) ? TextFirReadFailed : TextFirOpenFailed;
    }
    *text = textFirText(bytes);
    return TextFirNotInitialised;
}

TextFirParse parseTextFir(const QString &text, QChar separator, const QLocale &locale)
{
    TextFirParse out;
    out.tokens = text.split(separator, Qt::SkipEmptyParts);
    // The extra slot keeps the padding tap from forcing a reallocation.
    out.taps.reserve(static_cast<std::size_t>(out.tokens.size()) + 1);
    for (const QString &token : qAsConst(out.tokens)) {
        const QString t = token.simplified();
        if (t.isEmpty())
            continue;
        bool ok = false;
        const float v = locale.toFloat(t, &ok);
        // An "inf" or "nan" would play as noise or silence; a value beyond float's range converts to inf.
        if (!ok || !std::isfinite(v)) {
            out.state = TextFirNotANumber;
            out.taps.clear();
            return out;
        }
        out.taps.push_back(v);
    }
    // Three numbers, for example, become four taps ending in 0.0.
    if (out.taps.size() % 2 != 0) {
        out.taps.push_back(0.0f);
        out.state = TextFirReadyPadded;
    } else {
        out.state = TextFirReady;
    }
    return out;
}

} // namespace Ost
