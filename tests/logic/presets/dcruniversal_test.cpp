#include "logic/presets/dcruniversal.h"

#include "core/preset/descriptionloader.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/hwparamsrepo.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "resources/zox/zoxresources.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

const QDir kBuiltIn(QStringLiteral(":/zox"));

struct PresetType
{
    int presetTypeId;
    const char *descriptionName;
    bool boundToLimits;
};

const PresetType kBuiltInTypes[] = {
    {6500, "kyr", false},
    {2000, "vt9", false},
    {6401, "kyr", false},
    {6501, "kyr-user", true},
    {6502, "virtual-matrix", false},
    {6504, "virtual-matrix", false},
    {250, "gx", false},
    {251, "gx", false},
    {360, "gx", false},
    {252, "gx-core", false},
    {4000, "dsp-amp-xover", false},
    {4001, "dsp-amp-global", true},
    {4003, "dsp-amp-global", true},
};

} // namespace

TEST(DCRUniversal, CreatesAPresetOfEachBuiltInType)
{
    const Tav::DescriptionFileList files = Tav::DCRUniversal::builtInFiles();
    EXPECT_EQ(files.descriptionFiles(), (QStringList{"system_base.zox", "dsp.zox", "dsp1.zox", "dsp2.zox",
                                                     "dsp_user.zox", "virtual_matrix.zox", "gx.zox",
                                                     "tobr.zox", "dsp_amp_xover.zox", "dsp_amp_global.zox"}));
    EXPECT_TRUE(files.limits.isEmpty());

    const Tav::DCRUniversal repository(kBuiltIn, files);
    ASSERT_NE(repository.hwParams(), nullptr);
    for (const PresetType &t : kBuiltInTypes) {
        SCOPED_TRACE(t.presetTypeId);
        const std::unique_ptr<Ost::DPreset> preset(repository.createPreset(t.presetTypeId));
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(preset->presetTypeId(), t.presetTypeId);
        EXPECT_EQ(preset->description(), repository.description(t.presetTypeId));
        EXPECT_EQ(preset->description()->name(), QString::fromLatin1(t.descriptionName));
        ASSERT_NE(preset->rootItem(), nullptr);
        EXPECT_EQ(preset->rootItem()->xmlTag(), preset->description()->rootItem());
        EXPECT_EQ(preset->description()->limitsTable(), t.boundToLimits ? repository.hwParams() : nullptr);
    }
    // Types that share a file share one description; the two "kyr" files do not.
    EXPECT_EQ(repository.description(6502), repository.description(6504));
    EXPECT_EQ(repository.description(250), repository.description(360));
    EXPECT_EQ(repository.description(4001), repository.description(4003));
    EXPECT_NE(repository.description(6500), repository.description(6401));
}

TEST(DCRUniversal, ServesNothingForOtherTypes)
{
    const Tav::DCRUniversal repository(kBuiltIn, Tav::DCRUniversal::builtInFiles());
    // 2100 is a device's preset type without a description.
    for (int id : {0, 2100, 6503, -1}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(repository.description(id), nullptr);
        EXPECT_THROW(delete repository.createPreset(id), Ost::PresetDescriptionError);
    }
    EXPECT_EQ(repository.binaryMapper(6500), nullptr);
    EXPECT_EQ(repository.preprocessor(257), nullptr);
    // No limits file: a valid, empty table.
    EXPECT_FALSE(repository.hwParams()->adcInDbu(Ost::DeviceModelKey(Ost::VendorId(1), 0x86, {3})));
}

TEST(DCRUniversal, ReadsANamedLimitsFile)
{
    QTemporaryDir tmp;
    QFile limits(QDir(tmp.path()).filePath(QStringLiteral("limits.json")));
    ASSERT_TRUE(limits.open(QIODevice::WriteOnly));
    limits.write(
        R"({"preset_limits": [], "hardware_params": [{"vid": 1, "dti": 134, "mid": 3, "adc_in_dbu": 21.5}]})");
    limits.close();

    Tav::DescriptionFileList files = Tav::DCRUniversal::builtInFiles();
    files.limits = limits.fileName(); // absolute, so the description directory does not change it
    const Tav::DCRUniversal repository(kBuiltIn, files);
    EXPECT_EQ(repository.hwParams()->adcInDbu(Ost::DeviceModelKey(Ost::VendorId(1), 0x86, {3})), 21.5);
    EXPECT_EQ(repository.description(6501)->limitsTable(), repository.hwParams());
}

namespace {

// Writes fatal messages only, so that the child's output is exactly what went through the fatal handler.
void fatalOnlyHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "fatal: %s\n", message.toUtf8().constData());
        std::fflush(stderr);
    }
}

struct BrokenFile
{
    const char *file;
    const char *content; // null: the file is missing
};

const BrokenFile kBrokenFiles[] = {
    {"system_base.zox", nullptr},
    {"gx.zox", "<configuration><unclosed></configuration>"},
    {"dsp_amp_global.zox", nullptr},
    {"dsp.zox", "not xml"},
};

// The error the loader itself reports for the file.
QString loaderError(const QString &path, const char *content)
{
    try {
        Ost::DescriptionLoader loader;
        Ost::PresetDescription description;
        if (content) {
            QByteArray bytes(content);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            loader.read(&buffer, &description);
        } else {
            loader.load(path, &description);
        }
    } catch (const Ost::PresetDescriptionError &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

TEST(DCRUniversalDeathTest, ADescriptionErrorEndsTheProgramWithItsText)
{
    ostInitZoxResources();
    const Tav::DescriptionFileList files = Tav::DCRUniversal::builtInFiles();
    for (const BrokenFile &b : kBrokenFiles) {
        SCOPED_TRACE(b.file);
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        for (const QString &name : files.descriptionFiles())
            ASSERT_TRUE(QFile::copy(kBuiltIn.filePath(name), dir.filePath(name)));
        const QString path = dir.filePath(QString::fromLatin1(b.file));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile file(path);
        if (b.content) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(b.content);
            file.close();
        } else {
            ASSERT_TRUE(file.remove());
        }
        const QString error = loaderError(path, b.content);
        ASSERT_FALSE(error.isEmpty());

        const QtMessageHandler previous = qInstallMessageHandler(&fatalOnlyHandler);
        EXPECT_EXIT(Tav::DCRUniversal(dir, files), ::testing::KilledBySignal(SIGABRT),
                    ::testing::Eq("fatal: " + error.toStdString() + "\n"));
        qInstallMessageHandler(previous);
    }
}
