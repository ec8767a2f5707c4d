#pragma once

// Files of the program's resources, made at test time: written into a folder, compiled with rcc and registered
// while the object lives, so that ":/<name>" finds them.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QResource>
#include <QString>

#include <gtest/gtest.h>

namespace OstTest {

class TestResources
{
public:
    // Names relative to the resource root, such as "vendor/speaker_library/a.wbx".
    TestResources(const QString &workDir, const QList<QPair<QString, QByteArray>> &files)
        : m_rcc(QDir(workDir).filePath(QStringLiteral("test.rcc")))
    {
        const QDir dir(workDir);
        QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">");
        for (const auto &file : files) {
            const QString path = dir.filePath(file.first);
            EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile out(path);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file.second);
            qrc += QStringLiteral("<file>%1</file>").arg(file.first);
        }
        qrc += QStringLiteral("</qresource></RCC>");
        const QString qrcPath = dir.filePath(QStringLiteral("test.qrc"));
        QFile out(qrcPath);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(qrc.toUtf8());
        out.close();
        QProcess rcc;
        rcc.start(QStringLiteral(OST_TEST_RCC), {QStringLiteral("-binary"), qrcPath, QStringLiteral("-o"), m_rcc});
        EXPECT_TRUE(rcc.waitForFinished(60000));
        EXPECT_EQ(rcc.exitCode(), 0) << rcc.readAllStandardError().toStdString();
        m_registered = QResource::registerResource(m_rcc);
        EXPECT_TRUE(m_registered);
    }
    ~TestResources()
    {
        if (m_registered)
            QResource::unregisterResource(m_rcc);
    }
    TestResources(const TestResources &) = delete;
    TestResources &operator=(const TestResources &) = delete;

private:
    QString m_rcc;
    bool m_registered = false;
};

} // namespace OstTest
