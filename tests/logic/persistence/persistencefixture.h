#pragma once

// Real SQLite files in a temporary folder, written and read back with the sqlite3 shell; the working project
// under a temporary XDG_DATA_HOME; the log lines of a test.

#include "core/preset/deviceconfigrepo.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace OstTest {

// Runs sqlite3 on the file with the SQL and gives its output without the final line break.
inline QString sqlite(const QString &path, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000)) << "sqlite3 did not finish";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

// The tables of a project file as version v wrote them (v -1 like 0), with one settings row
// (device type 134, vendor 3, model 7, model name as given where the layout has them).
QString legacyProjectSql(int version, const QString &modelName = QString());

// Collects the messages logged while it lives, from any thread.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Lines of that level containing the text.
    int count(QtMsgType type, const QString &text) const;
    QStringList lines() const;

private:
    QtMessageHandler m_previous;
};

// A repository without descriptions.
class EmptyRepo : public Ost::DeviceConfigRepo
{
public:
    Ost::PresetDescription *description(int) const override { return nullptr; }
    Ost::PresetBinaryFileMapperInterface *binaryMapper(int) const override { return nullptr; }
    Ost::AbstractPresetPreprocessor *preprocessor(Ost::DeviceTypeId) const override { return nullptr; }
};

// A temporary folder that is also XDG_DATA_HOME, so that the working project lies in it.
class PersistenceTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Writes a file with sqlite3 and returns its path.
    QString makeDb(const QString &name, const QString &sql);

    QTemporaryDir m_dir;
    EmptyRepo m_repo;

private:
    QByteArray m_oldDataHome;
    bool m_hadDataHome = false;
};

} // namespace OstTest
