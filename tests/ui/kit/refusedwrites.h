#pragma once

// Files that refuse writes, for root too. While a FileSizeLimit lives, no file of the process may grow past
// one byte, and a write past it fails with EFBIG (SIGXFSZ ignored, as the program does), as on a full disk.
// While a BlockedSettingsFolder lives, a plain file stands where the folder of the program's settings file
// is: every write of the settings is refused, and no other file is touched (nor the settings read).

#include "tests/ui/kit/fakedialogs.h"
#include "ui/kit/settingswriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <utility>

#include <sys/resource.h>

namespace OstTest {

class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_before), 0);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_before;
        small.rlim_cur = 1;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    static constexpr const char *cause = "the file has reached the size limit set for this program";

private:
    struct rlimit m_before
    {
    };
};

// The folder comes back as it was when it ends.
class BlockedSettingsFolder
{
public:
    BlockedSettingsFolder()
        : m_folder(QFileInfo(QSettings().fileName()).absolutePath()),
          m_aside(m_folder + QStringLiteral(".aside"))
    {
        EXPECT_TRUE(!QFileInfo::exists(m_folder) || QDir().rename(m_folder, m_aside));
        EXPECT_TRUE(QDir().mkpath(QFileInfo(m_folder).absolutePath()));
        QFile blocker(m_folder);
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ~BlockedSettingsFolder()
    {
        QFile::remove(m_folder);
        if (QFileInfo::exists(m_aside))
            QDir().rename(m_aside, m_folder);
    }
    BlockedSettingsFolder(const BlockedSettingsFolder &) = delete;
    BlockedSettingsFolder &operator=(const BlockedSettingsFolder &) = delete;

    const QString &folder() const { return m_folder; }

    static constexpr const char *cause = "the file could not be written";

private:
    QString m_folder;
    QString m_aside;
};

// Runs the call while the settings refuse writes, by the limit or by the blocked folder; the folder and the
// cause that the user should read.
inline std::pair<QString, const char *> runRefusingSettings(bool blockFolder,
                                                            const std::function<void()> &call)
{
    const QString folder = QFileInfo(QSettings().fileName()).absolutePath();
    if (blockFolder) {
        BlockedSettingsFolder blocked;
        call();
        return {folder, BlockedSettingsFolder::cause};
    }
    FileSizeLimit limit;
    call();
    return {folder, FileSizeLimit::cause};
}

// What the user reads once the settings file in the folder refused a write.
inline QString settingsRefusalText(const QString &folder, const char *cause)
{
    return QStringLiteral(
               "The setting could not be written to the folder \"%1\": %2. Settings changed now may "
               "not be kept.")
        .arg(QDir::toNativeSeparators(folder), QLatin1String(cause));
}

constexpr const char *kSettingsRefusalTitle = "Settings Not Saved";

// The refusals of settings writes the user was told of, in order.
inline QStringList settingsRefusalsTold(const FakeDialogs &dialogs)
{
    QStringList texts;
    for (const FakeDialogs::Box &box : dialogs.boxes)
        if (box.title == QLatin1String(kSettingsRefusalTitle))
            texts << box.text;
    return texts;
}

// A path of the program that writes one setting: the key and the value it stores.
struct SettingPath
{
    const char *what;
    bool blockFolder; // else the file-size limit: the path writes other files, or reads the settings
    QString key;
    QString stored;
    std::function<void()> run;
};

// Each path, while the settings refuse writes, tells the user once, naming the folder and the cause; once the
// file takes writes again, it stores its setting and tells nothing.
template<class Paths> void expectRefusedOnceThenStored(FakeDialogs &dialogs, const Paths &paths)
{
    int probe = 0;
    ASSERT_TRUE(OstGui::storeSetting(QStringLiteral("probe"), probe));
    for (const SettingPath &path : paths) {
        SCOPED_TRACE(path.what);
        QSettings().remove(path.key);
        dialogs.boxes.clear();
        const auto [folder, cause] = runRefusingSettings(path.blockFolder, path.run);
        EXPECT_EQ(settingsRefusalsTold(dialogs), QStringList{settingsRefusalText(folder, cause)});
        ASSERT_TRUE(OstGui::storeSetting(QStringLiteral("probe"), ++probe));
        dialogs.boxes.clear();
        path.run();
        EXPECT_EQ(QSettings().value(path.key).toString(), path.stored);
        EXPECT_TRUE(settingsRefusalsTold(dialogs).isEmpty());
    }
}

} // namespace OstTest
