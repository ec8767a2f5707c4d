#pragma once

// The program's command line: its options in the order of registration, the headless decision and the message
// a start hands over to the running instance.

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace OstGui {

class StartCommandLine
{
public:
    StartCommandLine();

    // Ends the process with the parser's message on an unknown option, a missing value and after the version.
    void process(const QCoreApplication &app) { m_parser.process(app); }
    // For tests: parses without ending the process; false with errorText() on a parse error.
    bool parse(const QStringList &arguments) { return m_parser.parse(arguments); }
    QString errorText() const { return m_parser.errorText(); }

    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    QString value(const QString &name) const { return m_parser.value(name); }

    // True when one of "xovIdx", "wbxgen", "suffixes", "scriptQem" or "patchScenario" is set.
    bool isHeadless() const;
    // "raise", or "open:" followed by the absolute path of the first positional argument in UTF-8.
    QByteArray handOverMessage() const;
    // The "flash_mbit" value as a number, 0 when it is none.
    int flashSizeMbit() const;
    // Empty when every value given is one the program takes; otherwise why the first one is not, in one line
    // (the start ends with it, as it does on an unknown option).
    QString valueError() const;

    // The ranges the values must keep.
    static constexpr int minFlashSizeMbit = 1;
    static constexpr int maxFlashSizeMbit = 1024;
    static constexpr int minRedrawIntervalMs = 1;
    static constexpr int maxRedrawIntervalMs = 1000;

    const QCommandLineParser &parser() const { return m_parser; }

private:
    QCommandLineParser m_parser;
};

} // namespace OstGui
