/*
 * Checks the manager window's title and style sheet, then feeds it three application messages and
 * compares what it logs. A temporary Qt message handler gathers the log lines in a file-level
 * list, which is filtered before the comparison.
 */
#include "ui/manager/kyrmanagerwindow.h"

#include "logic/presets/dcruniversal.h"
#include "logic/presets/vendortable.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// At file level because a Qt message handler is a plain function and cannot carry state of its
// own.
QStringList captured;

void capture(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The type becomes a numeric prefix: 0 for debug, 1 for warning.
    captured << QString::number(type) + QLatin1Char(' ') + message;
}

} // namespace

TEST(KyrManagerWindow, TitleStyleAndApplicationMessages)
{
    // Set before the title is asked for, which is expected to contain it.
    QCoreApplication::setApplicationName(QStringLiteral("System"));
    Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), Tav::DCRUniversal::builtInFiles());
    Tav::VendorTable vendors;
    KyrManagerWindow window(repository, &vendors, 16, QHostAddress());
    EXPECT_EQ(KyrManagerWindow::managerTitle(), QStringLiteral("System Manager"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("System Manager"));
    EXPECT_FALSE(window.styleSheet().isEmpty());

    captured.clear();
    // The previous handler is put back before the expectations run, so their own output is not
    // captured.
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    window.handleApplicationMessage("raise");
    const bool shown = window.isVisible();
    window.handleApplicationMessage(QByteArray("open:/tmp/\xc3\xa9t\xc3\xa9.kyrp"));
    window.handleApplicationMessage("hello");
    qInstallMessageHandler(previous);

    EXPECT_TRUE(shown);
    // The platform's own remarks (the offscreen one cannot raise) are left out.
    const QStringList ours = captured.filter(QRegularExpression(QStringLiteral("^(0 |1 Message)")));
    // The raw message is logged with its bytes escaped, while the path after "open:" is decoded as
    // UTF-8, so C3 A9 appears as é there.
    EXPECT_EQ(ours,
              (QStringList{
                  QStringLiteral("0 Received application message: \"raise\""),
                  QStringLiteral("0 Received application message: \"open:/tmp/\\xC3\\xA9t\\xC3\\xA9.kyrp\""),
                  QStringLiteral("0 Open file requested (not available yet): /tmp/\u00e9t\u00e9.kyrp"),
                  QStringLiteral("0 Received application message: \"hello\""),
                  QStringLiteral("1 Message is not understood. Ignoring.")}))
        << captured.join('\n').toStdString();
}
