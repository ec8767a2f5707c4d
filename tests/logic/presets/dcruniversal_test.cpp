#include "logic/presets/dcruniversal.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(DCRUniversal, ReadsTheBuiltInDescriptions)
{
    const Tav::DescriptionFileList files = Tav::DCRUniversal::builtInFiles();
    EXPECT_EQ(files.descriptionFiles(), (QStringList{"system_base.zox", "dsp.zox", "dsp1.zox", "dsp2.zox",
                                                     "dsp_user.zox", "virtual_matrix.zox", "gx.zox",
                                                     "tobr.zox", "dsp_amp_xover.zox", "dsp_amp_global.zox"}));
    EXPECT_TRUE(files.limits.isEmpty());

    Tav::DCRUniversal repository(QDir(QStringLiteral(":/zox")), files);
    for (const QString &name : files.descriptionFiles())
        EXPECT_TRUE(QFile::exists(repository.directory().absoluteFilePath(name))) << name.toStdString();
}

TEST(DCRUniversalDeathTest, ADescriptionErrorEndsTheProgram)
{
    QTemporaryDir tmp;
    Tav::DescriptionFileList files = Tav::DCRUniversal::builtInFiles();
    for (const QString &name : files.descriptionFiles()) {
        QFile file(QDir(tmp.path()).filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("<description/>");
    }
    QFile broken(QDir(tmp.path()).filePath(files.gx));
    broken.open(QIODevice::WriteOnly | QIODevice::Truncate);
    broken.write("<description><unclosed></description>");
    broken.close();

    EXPECT_DEATH(Tav::DCRUniversal(QDir(tmp.path()), files), "gx.zox");
    files.gx = QStringLiteral("dsp.zox");
    files.tobr = QStringLiteral("missing.zox");
    EXPECT_DEATH(Tav::DCRUniversal(QDir(tmp.path()), files), "missing.zox");
}
