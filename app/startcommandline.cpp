#include "app/startcommandline.h"

#include <QFileInfo>

namespace OstGui {

namespace {

const char *const headlessOptions[] = {"xovIdx", "wbxgen", "suffixes", "scriptQem", "patchScenario"};

QCommandLineOption valueOption(const QString &name, const QString &valueName,
                               const QString &defaultValue = {}, bool hidden = false)
{
    QCommandLineOption option(name, QString(), valueName, defaultValue);
    if (hidden)
        option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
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
    if (positional.isEmpty())
        return QByteArrayLiteral("raise");
    // The running instance has a working directory of its own.
    return QByteArrayLiteral("open:") + QFileInfo(positional.first()).absoluteFilePath().toUtf8();
}

int StartCommandLine::flashSizeMbit() const
{
    return m_parser.value(QStringLiteral("flash_mbit")).toInt(nullptr, 10);
}

} // namespace OstGui
