/*
 * Builds the constant tables at static initialisation and answers lookups in both directions from
 * one bimap. Lookups leave the table unchanged and report an unknown tag or code by 0 or a null
 * QString, so callers test the result instead of catching an error.
 */
#include "core/preset/tagcodes.h"

namespace Ost {

namespace {

TagCodeTable buildTagCodes()
{
    // A tag's code is its position here, counting from 1: append only, never reorder.
    static const char *const tags[] = {
        "input", "output", "eq", "gain", "eqtype", "frequency", "quality", "active", "mute", "delay",
        "phase-inversion", "post-fir-delay", "filter", "characteristic", "order", "matrix", "name", "automixer",
        "phantom-power", "highpass", "attenuate", "auto-range", "sensitivity", "sensitivity-min", "sensitivity-max",
        "auto-mute", "open-mic-control", "time-to-rise", "time-to-fall", "activity-threshold", "mute-threshold",
        "time-to-rise-solo", "time-to-fall-solo", "activity-threshold-solo", "gain-inactive-mic",
        "threshold-inc-per-mic", "automixer-solo", "compressor", "threshold", "attack", "release", "hold-time",
        "ratio", "auto-gain-flag", "settings-lib-id", "group-id", "stereo-link", "solo", "bypass-delay",
        "bypass-eq", "colour", "inputtype", "analog-gain", "aes-gain", "rariza-gain", "delay192",
    };
    TagCodeTable table;
    // Starts at 0 and is raised before each insert, so "input" gets 1, "output" 2, "eq" 3 and 0
    // stays free for "no code". A repeated tag would be dropped by the bimap yet still use up a
    // number.
    quint8 code = 0;
    for (const char *tag : tags)
        table.insert(TagCodeTable::value_type(QString::fromLatin1(tag), ++code));
    return table;
}

} // namespace

const QStringList eqParameterTags = {QStringLiteral("eqtype"), QStringLiteral("frequency"), QStringLiteral("gain"),
                                     QStringLiteral("quality"), QStringLiteral("active")};

const QStringList filterParameterTags = {QStringLiteral("characteristic"), QStringLiteral("filtertype"),
                                         QStringLiteral("frequency"), QStringLiteral("order"),
                                         QStringLiteral("active")};

// Without Unicode properties the POSIX classes stay ASCII; \xc0-\xff adds the Latin-1 letters.
const QRegularExpression deviceStringPattern(
    QStringLiteral("[[:graph:]\\xc0-\\xff](?:[[:print:]\\xc0-\\xff]{0,20}[[:graph:]\\xc0-\\xff])?"));

// Initialised dynamically: a static initialiser in another source file can't rely on it being
// filled yet.
const TagCodeTable tagCodes = buildTagCodes();

quint8 tagCode(const QString &tag)
{
    const auto it = tagCodes.left.find(tag);
    return it == tagCodes.left.end() ? quint8(0) : it->second;
}

QString tagForCode(int code)
{
    // Checked before the cast, which keeps only the low byte: 257 would otherwise become 1 and
    // yield "input".
    if (code <= 0 || code > 255)
        return QString();
    const auto it = tagCodes.right.find(quint8(code));
    return it == tagCodes.right.end() ? QString() : it->second;
}

} // namespace Ost
