// The text import's parse of a file's bytes under settings chosen by the first two bytes: byte 0 the header line
// count (0–15), byte 1 the separator (bits 0–1: comma, semicolon, white space), the decimal mark (bit 2), the
// column layout (bits 3–4) and the footer flag (bit 5). The offered separators are split without their
// expressions; the same parse with an equal expression that takes the general path must agree.

#include "core/dsp/textcurveparse.h"
#include "fuzz/fuzzinput.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    static const QRegularExpression offered[3] = {QRegularExpression(QStringLiteral("\\,")),
                                                  QRegularExpression(QStringLiteral("\\;")),
                                                  QRegularExpression(QStringLiteral("\\s+"))};
    static const QRegularExpression general[3] = {QRegularExpression(QStringLiteral("[,]")),
                                                  QRegularExpression(QStringLiteral("[;]")),
                                                  QRegularExpression(QStringLiteral("[\\s]+"))};
    static const QLocale german(QLocale::German);

    Ost::TextCurveSettings settings;
    settings.headerLines = data[0] & 15;
    const int sep = (data[1] & 3) % 3;
    settings.separator = offered[sep];
    settings.locale = (data[1] & 4) ? german : QLocale::c();
    settings.columnLayout = ((data[1] >> 3) & 3) % 3;
    settings.ignoreFooter = (data[1] & 32) != 0;

    const QByteArray file = OstFuzz::bytes(data + 2, size - 2);
    const Ost::TextCurveParse parse = Ost::parseTextCurve(file, settings);
    if (parse.state < 0 || parse.state > 9)
        abort();
    if (parse.state == Ost::TextCurveReady) {
        const std::size_t n = parse.result.values.size();
        if (n < 9 || ((n - 1) & (n - 2)) != 0 || parse.result.grid.binCount != n)
            abort();
        for (const auto &v : parse.result.values) {
            if (!std::isfinite(v.real()) || !std::isfinite(v.imag()))
                abort();
        }
    } else if (!parse.result.values.empty()) {
        abort();
    }

    settings.separator = general[sep];
    const Ost::TextCurveParse slow = Ost::parseTextCurve(file, settings);
    if (slow.state != parse.state || slow.rows != parse.rows || slow.footer != parse.footer)
        abort();
    return 0;
}
