// The FIR text import's parse of a file's bytes under settings chosen by the first byte: bits 0–1 the separator
// (line feed, comma, semicolon), bit 2 the decimal comma. The state is one a parse can reach, and a result holds
// an even number of finite taps.

#include "core/dsp/textfirparse.h"
#include "fuzz/fuzzinput.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const QChar separators[3] = {QLatin1Char('\n'), QLatin1Char(','), QLatin1Char(';')};
    static const QLocale german(QLocale::German);

    const QChar separator = separators[(data[0] & 3) % 3];
    const QLocale &locale = (data[0] & 4) ? german : QLocale::c();
    const QString text = Ost::textFirText(OstFuzz::bytes(data + 1, size - 1));
    const Ost::TextFirParse parse = Ost::parseTextFir(text, separator, locale);
    if (parse.state == Ost::TextFirNotANumber) {
        if (!parse.taps.empty())
            abort();
        return 0;
    }
    if (parse.state != Ost::TextFirReady && parse.state != Ost::TextFirReadyPadded)
        abort();
    if (parse.taps.size() % 2 != 0)
        abort();
    for (float t : parse.taps) {
        if (!std::isfinite(t))
            abort();
    }
    return 0;
}
