/*
 * Checks the repository that turns a list of description files into presets, binary mappers,
 * preprocessors and a converter. Each test builds its own repository over the compiled-in
 * descriptions, and one table of preset types drives both the creation test and the description
 * class test. Descriptions, preprocessors and the hardware table are borrowed from the repository,
 * while presets and mappers come back as raw pointers that the caller must own. The death test
 * works on a broken copy of the files. The comparison tests go through QMetaType, whose
 * registrations last for the whole process, so a repository has to exist before values are
 * compared.
 */
#include "logic/presets/dcruniversal.h"

#include "core/binary/cusconeqvalue.h"
#include "core/binary/cusconvalue.h"
#include "core/binary/daglobal/presetbinaryfilemapper.h"
#include "core/binary/daxover/presetbinaryfilemapper.h"
#include "core/binary/gx/presetbinaryfilemapper.h"
#include "core/binary/kyr/presetbinaryfilemapper.h"
#include "core/binary/kyr/userpresetbinaryfilemapper.h"
#include "core/binary/presetbinaryfilemapperinterface.h"
#include "core/binary/tobr/presetbinaryfilemapper.h"
#include "core/preset/descriptionloader.h"
#include "core/preset/devicemodelkey.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/floatvector.h"
#include "core/preset/hwparamsrepo.h"
#include "core/preset/presetdescription.h"
#include "core/preset/treeitem.h"
#include "resources/zox/zoxresources.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include <cstring>

#include <gtest/gtest.h>

#include <QMetaType>

#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

// The leading colon makes this a Qt resource path. Files there cannot be written, so a test that
// wants to damage one copies the set to disk first.
const QDir kBuiltIn(QStringLiteral(":/zox"));

// What one preset type must look like once the repository has loaded its description.
struct PresetType
{
    int presetTypeId;
    // Not unique: 6500 and 6401 both expect "kyr" although their descriptions are separate
    // objects.
    const char *descriptionName;
    // True if the description's limitsTable() must be the repository's own hardware table, false
    // if it must be null.
    bool boundToLimits;
};

// Two tests walk this table. A new row also has to agree with the class conditions in
// DescriptionClassesByPresetType, which name their types by number.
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
    // The list comparison is positional, so a changed order of the files fails as well as a
    // missing one.
    EXPECT_EQ(files.descriptionFiles(), (QStringList{"system_base.zox", "dsp.zox", "dsp1.zox", "dsp2.zox",
                                                     "dsp_user.zox", "virtual_matrix.zox", "gx.zox",
                                                     "tobr.zox", "dsp_amp_xover.zox", "dsp_amp_global.zox"}));
    EXPECT_TRUE(files.limits.isEmpty());

    const Tav::DCRUniversal repository(kBuiltIn, files);
    // Has to hold before the loop: with a null table the bound and the unbound types would both
    // expect null, and the limitsTable() check could not tell them apart.
    ASSERT_NE(repository.hwParams(), nullptr);
    for (const PresetType &t : kBuiltInTypes) {
        SCOPED_TRACE(t.presetTypeId);
        // The caller owns the new preset. It is released at the end of each round, before the
        // repository whose description it points to.
        const std::unique_ptr<Ost::DPreset> preset(repository.createPreset(t.presetTypeId));
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(preset->presetTypeId(), t.presetTypeId);
        // Compares pointers: the preset refers to the repository's description object and not to a
        // copy of it.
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
        // The exception leaves createPreset before delete gets a pointer. The delete is there so
        // that a preset returned by mistake is not leaked. Note that description() reports the
        // same unknown type with null instead.
        EXPECT_THROW(delete repository.createPreset(id), Ost::PresetDescriptionError);
    }
    // No limits file: a valid, empty table.
    EXPECT_FALSE(repository.hwParams()->adcInDbu(Ost::DeviceModelKey(Ost::VendorId(1), 0x86, {3})));
}

TEST(DCRUniversal, ReadsANamedLimitsFile)
{
    // Declared first and so destroyed last, which keeps the directory in place while the file and
    // the repository are in use.
    QTemporaryDir tmp;
    QFile limits(QDir(tmp.path()).filePath(QStringLiteral("limits.json")));
    ASSERT_TRUE(limits.open(QIODevice::WriteOnly));
    limits.write(
        R"({"preset_limits": [], "hardware_params": [{"vid": 1, "dti": 134, "mid": 3, "adc_in_dbu": 21.5}]})");
    // Closing flushes the text to disk. The repository opens the file by name and would otherwise
    // find it empty or incomplete.
    limits.close();

    Tav::DescriptionFileList files = Tav::DCRUniversal::builtInFiles();
    files.limits = limits.fileName(); // absolute, so the description directory does not change it
    const Tav::DCRUniversal repository(kBuiltIn, files);
    // The key matches the entry written above: vid 1, dti 134, which is 0x86, and mid 3. 21.5 has
    // an exact binary form, so a plain equality is enough.
    EXPECT_EQ(repository.hwParams()->adcInDbu(Ost::DeviceModelKey(Ost::VendorId(1), 0x86, {3})), 21.5);
    // 6501 is one of the bound types, so its description must see the table that was read from the
    // file.
    EXPECT_EQ(repository.description(6501)->limitsTable(), repository.hwParams());
}

namespace {

// Writes fatal messages only, so that the child's output is exactly what went through the fatal handler.
void fatalOnlyHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Qt aborts the process itself once a handler has returned from a fatal message, so printing
    // the text is all there is to do here.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "fatal: %s\n", message.toUtf8().constData());
        std::fflush(stderr);
    }
}

// One way to spoil the description set: a file to remove or to overwrite.
struct BrokenFile
{
    const char *file;
    const char *content; // null: the file is missing
};

// The rows cover an absent file, badly nested XML and text that is no XML, and they hit the first
// and the last file of the list as well as ones in between.
const BrokenFile kBrokenFiles[] = {
    {"system_base.zox", nullptr},
    {"gx.zox", "<configuration><unclosed></configuration>"},
    {"dsp_amp_global.zox", nullptr},
    {"dsp.zox", "not xml"},
};

// The error the loader itself reports for the file.
QString loaderError(const QString &path, const char *content)
{
    // An empty result means that the loader raised no description error. The death test refuses to
    // go on with that.
    try {
        Ost::DescriptionLoader loader;
        Ost::PresetDescription description;
        if (content) {
            QByteArray bytes(content);
            // QBuffer works on the caller's byte array without copying it, so the array is
            // declared before the buffer and outlives it.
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
    // The copies below read the resources before this test has built a repository, so they are
    // made available here.
    ostInitZoxResources();
    const Tav::DescriptionFileList files = Tav::DCRUniversal::builtInFiles();
    for (const BrokenFile &b : kBrokenFiles) {
        SCOPED_TRACE(b.file);
        // A new directory per round: each starts from the complete set and has one broken file.
        QTemporaryDir tmp;
        const QDir dir(tmp.path());
        for (const QString &name : files.descriptionFiles())
            ASSERT_TRUE(QFile::copy(kBuiltIn.filePath(name), dir.filePath(name)));
        const QString path = dir.filePath(QString::fromLatin1(b.file));
        // QFile::copy carries over the permissions, and resource files are read-only. Without this
        // the copy could not be opened for writing.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile file(path);
        if (b.content) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(b.content);
            file.close();
        } else {
            ASSERT_TRUE(file.remove());
        }
        // The expected text comes from the loader itself, so the test does not repeat its wording
        // and checks that the repository passes it on unchanged.
        const QString error = loaderError(path, b.content);
        ASSERT_FALSE(error.isEmpty());

        // The child process of EXPECT_EXIT inherits this handler. It is put back after each round
        // so that later tests log as usual.
        const QtMessageHandler previous = qInstallMessageHandler(&fatalOnlyHandler);
        // The constructor runs in the child, which must die from abort(). Eq demands that the
        // whole error output matches. A plain string would be taken as a regular expression, in
        // which characters of a path or message could have a special meaning.
        EXPECT_EXIT(Tav::DCRUniversal(dir, files), ::testing::KilledBySignal(SIGABRT),
                    ::testing::Eq("fatal: " + error.toStdString() + "\n"));
        qInstallMessageHandler(previous);
    }
}

TEST(DCRUniversal, DescriptionClassesByPresetType)
{
    const Tav::DCRUniversal repository(kBuiltIn, Tav::DCRUniversal::builtInFiles());
    for (const PresetType &t : kBuiltInTypes) {
        SCOPED_TRACE(t.presetTypeId);
        Ost::PresetDescription *d = repository.description(t.presetTypeId);
        // The developer class goes with these four types. 6501 has the user class, and the
        // remaining types must have neither.
        const bool developer = t.presetTypeId == 6500 || t.presetTypeId == 2000 || t.presetTypeId == 6401 ||
                               t.presetTypeId == 4000;
        EXPECT_EQ(dynamic_cast<Tav::DeveloperPresetDescription *>(d) != nullptr, developer);
        EXPECT_EQ(dynamic_cast<UserPresetDescription *>(d) != nullptr, t.presetTypeId == 6501);
    }
}

TEST(DCRUniversal, MappersByPresetType)
{
    const Tav::DCRUniversal repository(kBuiltIn, Tav::DCRUniversal::builtInFiles());
    // None stands for a type for which the repository returns a null mapper.
    enum Family
    {
        None,
        Kyr,
        KyrUser,
        Gx,
        Tobr,
        DAXover,
        DAGlobal
    };
    // Holds each type of kBuiltInTypes and two without a description, 2100 and 0. A shared
    // description does not imply a shared mapper: 4001 has one, 4003 has none.
    const std::pair<int, Family> cases[] = {
        {6500, Kyr},  {6401, Kyr},  {6501, KyrUser}, {250, Gx},        {251, Gx},
        {360, Gx},    {252, Tobr},  {4000, DAXover}, {4001, DAGlobal}, {2000, None},
        {4003, None}, {6502, None}, {6504, None},    {2100, None},     {0, None},
    };
    for (const auto &[id, family] : cases) {
        SCOPED_TRACE(id);
        const std::unique_ptr<Ost::PresetBinaryFileMapperInterface> mapper(repository.binaryMapper(id));
        // Each check compares a cast with the expected family, so a mapper of the wrong class
        // fails twice. A dynamic_cast of null gives null, which lets the None rows pass through
        // the same lines.
        EXPECT_EQ(mapper == nullptr, family == None);
        EXPECT_EQ(dynamic_cast<KyrBin::PresetBinaryFileMapper *>(mapper.get()) != nullptr, family == Kyr);
        EXPECT_EQ(dynamic_cast<KyrBin::UserPresetBinaryFileMapper *>(mapper.get()) != nullptr,
                  family == KyrUser);
        EXPECT_EQ(dynamic_cast<GxBin::PresetBinaryFileMapper *>(mapper.get()) != nullptr, family == Gx);
        EXPECT_EQ(dynamic_cast<TobrBin::PresetBinaryFileMapper *>(mapper.get()) != nullptr, family == Tobr);
        EXPECT_EQ(dynamic_cast<DAXoverBin::PresetBinaryFileMapper *>(mapper.get()) != nullptr,
                  family == DAXover);
        EXPECT_EQ(dynamic_cast<DAGlobalBin::PresetBinaryFileMapper *>(mapper.get()) != nullptr,
                  family == DAGlobal);
        if (mapper) {
            const std::unique_ptr<Ost::DPreset> fresh(mapper->newPreset());
            EXPECT_EQ(fresh->description(), repository.description(id));
        }
    }
    // Every call makes a new one.
    const std::unique_ptr<Ost::PresetBinaryFileMapperInterface> a(repository.binaryMapper(6500));
    // Both mappers are alive when they are compared. Had the first been freed, the second could
    // have received the same address.
    const std::unique_ptr<Ost::PresetBinaryFileMapperInterface> b(repository.binaryMapper(6500));
    EXPECT_NE(a, b);
}

// The numbers here are device types, not preset types. The returned pointers are not deleted,
// since the repository hands out the same object again.
TEST(DCRUniversal, PreprocessorsByDeviceType)
{
    const Tav::DCRUniversal repository(kBuiltIn, Tav::DCRUniversal::builtInFiles());
    for (int type : {257, 273, 1025})
        EXPECT_NE(dynamic_cast<GxBin::PresetPreprocessor *>(repository.preprocessor(type)), nullptr) << type;
    for (int type : {176, 0, 134, 155}) {
        Ost::AbstractPresetPreprocessor *p = repository.preprocessor(type);
        EXPECT_NE(dynamic_cast<Ost::TrivialPresetPreprocessor *>(p), nullptr) << type;
        // Types without a special preprocessor share one trivial object, the one that type 0 gets.
        EXPECT_EQ(p, repository.preprocessor(0)) << type;
    }
}

// The converter reaches the mappers through the repository: a preset goes to its image and back.
TEST(DCRUniversal, ConverterRoundTripsAPreset)
{
    const Tav::DCRUniversal repository(kBuiltIn, Tav::DCRUniversal::builtInFiles());
    ASSERT_NE(repository.converter(), nullptr);
    // As a QObject child the converter is deleted along with the repository, so nobody else may
    // delete it.
    EXPECT_EQ(repository.converter()->parent(), &repository);
    const std::unique_ptr<Ost::DPreset> preset(repository.createPreset(6500));
    const QByteArray image = repository.converter()->exportPreset(*preset);
    EXPECT_FALSE(image.isEmpty());
    // No type is passed along, so the 6500 checked below has to be recovered from the image.
    const std::unique_ptr<Ost::DPreset> back(repository.converter()->importPreset(image));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->presetTypeId(), 6500);
    // The first image loses what the format does not carry; the second generation is stable.
    const QByteArray second = repository.converter()->exportPreset(*back);
    const std::unique_ptr<Ost::DPreset> again(repository.converter()->importPreset(second));
    EXPECT_EQ(repository.converter()->exportPreset(*again), second);
    // 2000 has a description but no image.
    const std::unique_ptr<Ost::DPreset> dsp1(repository.createPreset(2000));
    // Agrees with MappersByPresetType, where 2000 has no mapper.
    EXPECT_THROW(repository.converter()->exportPreset(*dsp1), Ost::TreeExportFailure);
}

namespace {

// Orders two values through the comparator registered with QMetaType, the route QVariant takes,
// and not through the operators of T.
template<typename T> int compareValues(const T &a, const T &b)
{
    // 99 is none of the possible answers -1, 0 and 1, so a result that was never written shows up
    // in the caller's comparison.
    int result = 99;
    EXPECT_TRUE(QMetaType::compare(&a, &b, qMetaTypeId<T>(), &result));
    return result;
}

template<typename T> bool equalValues(const T &a, const T &b)
{
    int result = 99;
    EXPECT_TRUE(QMetaType::equals(&a, &b, qMetaTypeId<T>(), &result));
    // QMetaType reports equality as 0, so the untouched 99 counts as unequal.
    return result == 0;
}

} // namespace

// Two repositories in one process: the second registers nothing and does not end the program.
TEST(DCRUniversal, ValueComparisonsByContent)
{
    const Tav::DCRUniversal first(kBuiltIn, Tav::DCRUniversal::builtInFiles());
    const Tav::DCRUniversal second(kBuiltIn, Tav::DCRUniversal::builtInFiles());
    EXPECT_EQ(Tav::tiAddrMetaTypeId(), qMetaTypeId<Ost::TIAddr>());
    // Wrapped in a QByteArray so that the text is compared. Two plain char pointers would be
    // compared by address.
    EXPECT_EQ(QMetaType::typeName(Tav::tiAddrMetaTypeId()), QByteArray("Ost::TIAddr"));

    using Ost::FloatVector;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(compareValues(FloatVector{1, 2}, FloatVector{1, 2, 0}), -1);
    EXPECT_EQ(compareValues(FloatVector{1, 3}, FloatVector{1, 2, 0}), 1);
    EXPECT_FALSE(equalValues(FloatVector{1, 2}, FloatVector{1, 2, 0}));
    EXPECT_TRUE(equalValues(FloatVector{1, 2}, FloatVector{1, 2}));
    const FloatVector nanVector{nan};
    const FloatVector sharedNan = nanVector;
    // NaN differs from itself, so two vectors built separately are unequal, while a copy equals
    // its source.
    EXPECT_FALSE(equalValues(nanVector, FloatVector{nan}));
    EXPECT_TRUE(equalValues(nanVector, sharedNan));
    // For ordering a NaN pair counts as equal, so the next elements decide.
    EXPECT_EQ(compareValues(FloatVector{nan, 1}, FloatVector{nan, 2}), -1);

    const Ost::TIAddr output{"device", 0, "output", 0};
    const Ost::TIAddr input{"device", 0, "input", 3};
    // An address sorts before its own children. Below, "input" precedes "output" although its
    // index 3 is the larger one: the tag decides first.
    EXPECT_EQ(compareValues(output, output.child("gain")), -1);
    EXPECT_EQ(compareValues(input, output), -1);
    EXPECT_EQ(compareValues(output.withIndex(2), output.withIndex(1)), 1);
    EXPECT_TRUE(equalValues(output, Ost::TIAddr{"device", 0, "output", 0}));
    EXPECT_FALSE(equalValues(output, output.withIndex(1)));

    using Gain = QPair<bool, double>;
    // The flag is compared before the number, so false with 5.0 still sorts below true with 0.0.
    EXPECT_EQ(compareValues(Gain(false, 5.0), Gain(true, 0.0)), -1);
    EXPECT_EQ(compareValues(Gain(true, 1.0), Gain(true, 0.5)), 1);
    EXPECT_TRUE(equalValues(Gain(true, 1.0), Gain(true, 1.0)));
    EXPECT_FALSE(equalValues(Gain(true, double(nan)), Gain(true, double(nan))));

    const Ost::CusConEqBand band{100.0, 4, 1.0, 3.0, true};
    Ost::CusConEqBand other = band;
    // Differs from band in this flag alone, which proves that the flag takes part in the
    // comparison.
    other.active = false;
    EXPECT_TRUE(equalValues(Ost::CusConEqValue({band, band}), Ost::CusConEqValue({band, band})));
    EXPECT_FALSE(equalValues(Ost::CusConEqValue({band, band}), Ost::CusConEqValue({band})));
    EXPECT_FALSE(equalValues(Ost::CusConEqValue({band}), Ost::CusConEqValue({other})));
    EXPECT_TRUE(QVariant::fromValue(Ost::CusConEqValue({band})) ==
                QVariant::fromValue(Ost::CusConEqValue({band})));

    // An equal vector set on an item is no change.
    std::unique_ptr<Ost::DPreset> preset(first.createPreset(6500));
    Ost::TreeItem *fir = preset->findItem(Ost::TIAddr{"device", 0, "output", 0, "fir", 0});
    ASSERT_NE(fir, nullptr);
    // setValue tells whether the value changed: true for the first vector, false for an equal one,
    // and true again when a 0.0 is appended.
    EXPECT_TRUE(fir->setValue(QVariant::fromValue(FloatVector{0.5f, 0.25f})));
    EXPECT_FALSE(fir->setValue(QVariant::fromValue(FloatVector{0.5f, 0.25f})));
    EXPECT_TRUE(fir->setValue(QVariant::fromValue(FloatVector{0.5f, 0.25f, 0.0f})));
}

// The repository and the custom-control converter register the same value types: whichever comes first, the
// other must not find them taken, and gains compare by content, not by their padding.
TEST(DCRUniversal, SharesTheCustomControlValueRegistration)
{
    const Tav::DCRUniversal repository(kBuiltIn, Tav::DCRUniversal::builtInFiles());
    Ost::registerCusConMetaTypes();
    QPair<bool, double> a(true, -3.5), b;
    // Fills the padding between the bool and the double with a pattern that the two assignments
    // below leave in place. A comparison of raw bytes would see a difference from a.
    std::memset(static_cast<void *>(&b), 0x5A, sizeof b);
    b.first = true;
    b.second = -3.5;
    EXPECT_EQ(QVariant::fromValue(a), QVariant::fromValue(b));
    // Guards against a comparison that calls all gains equal.
    EXPECT_NE(QVariant::fromValue(a), QVariant::fromValue(QPair<bool, double>(true, -3.0)));
    const QVector<Ost::CusConEqBand> band(1);
    EXPECT_EQ(QVariant::fromValue(Ost::CusConEqValue(band)), QVariant::fromValue(Ost::CusConEqValue(band)));
}
