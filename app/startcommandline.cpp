/*
 * Registers the options of a start and turns the parsed arguments into decisions for the caller.
 * The constructor fills the parser, and process() or parse() must run before the other methods,
 * which read the parser afresh at each call and keep no result of their own. valueError() checks
 * the text of the values, isHeadless() picks the kind of run, and handOverMessage() builds the
 * bytes for an instance that already runs.
 */
#include "app/startcommandline.h"

#include <QFileInfo>
#include <QHostAddress>

namespace OstGui {

namespace {

// "recompute" takes a value too but is not listed, so on its own it leaves the start interactive.
// A name here must match its registration in the constructor letter for letter.
const char *const headlessOptions[] = {"xovIdx", "wbxgen", "suffixes", "scriptQem", "patchScenario"};

QCommandLineOption valueOption(const QString &name, const QString &valueName,
                               const QString &defaultValue = {}, bool hidden = false)
{
    // The value name is what makes the parser demand a value; the options built without one below
    // are plain switches.
    QCommandLineOption option(name, QString(), valueName, defaultValue);
    if (hidden)
        option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// The whole value as a decimal number inside [low, high].
bool isNumberIn(const QString &text, int low, int high)
{
    bool ok = false;
    // Text that is not wholly a decimal number, or overflows an int, clears ok: for 1 to 1024,
    // "16" passes while "0x10", "16.5" and "1025" fail.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok && value >= low && value <= high;
}

QString refusal(const QString &value, const char *option, const QString &expected)
{
    // One arg() call fills all three places in a single pass, so a "%2" typed inside the value
    // stays as typed.
    return QStringLiteral("Invalid value '%1' for option '%2': %3.")
        .arg(value, QLatin1String(option), expected);
}

} // namespace

StartCommandLine::StartCommandLine()
{
    m_parser.addOptions({
        valueOption(QStringLiteral("log"), QStringLiteral("loggingMode"), QStringLiteral("circular")),
        valueOption(QStringLiteral("flash_mbit"), QStringLiteral("flashSize"), QStringLiteral("16")),
        valueOption(QStringLiteral("itf"), QStringLiteral("itf")),
        valueOption(QStringLiteral("qstyle"), QStringLiteral("qss"), QString(), true),
        QCommandLineOption(QStringLiteral("d3v")),
        QCommandLineOption(QStringLiteral("d3mo")),
        valueOption(QStringLiteral("redrawItv"), QStringLiteral("redrawItv"), QStringLiteral("20")),
    });
    m_parser.addOptions({
        valueOption(QStringLiteral("xovIdx"), QStringLiteral("speakerLibDir")),
        valueOption(QStringLiteral("wbxgen"), QStringLiteral("libSrcDir")),
        QCommandLineOption(QStringLiteral("suffixes")),
    });
    m_parser.addOptions({
        valueOption(QStringLiteral("scriptQem"), QStringLiteral("qemScript"), QString(), true),
        valueOption(QStringLiteral("recompute"), QStringLiteral("recompute"), QString(), true),
        valueOption(QStringLiteral("patchScenario"), QStringLiteral("scenario"), QString(), true),
    });
    m_parser.addVersionOption();
}

bool StartCommandLine::isHeadless() const
{
    for (const char *name : headlessOptions) {
        if (m_parser.isSet(QString::fromLatin1(name)))
            return true;
    }
    return false;
}

QByteArray StartCommandLine::handOverMessage() const
{
    const QStringList positional = m_parser.positionalArguments();
    // The prefixes keep the two messages apart, even for a file named "raise". Positional
    // arguments after the first are ignored.
    if (positional.isEmpty())
        return QByteArrayLiteral("raise");
    // The running instance has a working directory of its own.
    return QByteArrayLiteral("open:") + QFileInfo(positional.first()).absoluteFilePath().toUtf8();
}

// Within 1 to 1024 once valueError() has returned empty.
int StartCommandLine::flashSizeMbit() const
{
    return m_parser.value(QStringLiteral("flash_mbit")).toInt(nullptr, 10);
}

QString StartCommandLine::valueError() const
{
    // An option not given yields its default, which passes its check; one given twice is judged by
    // its last value.
    const QString log = m_parser.value(QStringLiteral("log"));
    if (log != QLatin1String("circular") && log != QLatin1String("session") &&
        log != QLatin1String("console"))
        return refusal(log, "log", QStringLiteral("one of circular, session, console"));
    const QString flash = m_parser.value(QStringLiteral("flash_mbit"));
    // A size past any flash chip would have srec_cat fill an image of terabytes.
    if (!isNumberIn(flash, minFlashSizeMbit, maxFlashSizeMbit))
        return refusal(flash, "flash_mbit",
                       QStringLiteral("the flash size in MBit, a whole number from %1 to %2")
                           .arg(minFlashSizeMbit)
                           .arg(maxFlashSizeMbit));
    const QString itf = m_parser.value(QStringLiteral("itf"));
    if (!itf.isEmpty() && QHostAddress(itf).isNull())
        return refusal(itf, "itf", QStringLiteral("the address of a local network interface"));
    const QString redraw = m_parser.value(QStringLiteral("redrawItv"));
    if (!isNumberIn(redraw, minRedrawIntervalMs, maxRedrawIntervalMs))
        return refusal(redraw, "redrawItv",
                       QStringLiteral("the meter redraw interval in ms, a whole number from %1 to %2")
                           .arg(minRedrawIntervalMs)
                           .arg(maxRedrawIntervalMs));
    return {};
}

} // namespace OstGui
