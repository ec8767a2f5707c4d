// Every reader of a file that comes from outside, tried with a FIFO nobody writes, a link to /dev/zero and a
// file one byte past the reader's bound: each refuses it unread (a FIFO would hang it, the others cost memory
// without end) with a message that names the file and says why.

#include "core/device/firmware/firmwareuploader.h"
#include "core/dsp/cliocrpreader.h"
#include "core/dsp/cliomlsreader.h"
#include "core/dsp/mlssareader.h"
#include "core/dsp/textcurveparse.h"
#include "core/dsp/textfirparse.h"
#include "core/preset/dpreset.h"
#include "core/preset/jsonreaders.h"
#include "core/preset/outsidefile.h"
#include "logic/cuscon/cusconfile.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/speakerlib/zipentry.h"
#include "tests/hostilefiles.h"
#include "tests/logic/persistence/persistencefixture.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace {

using OstTest::HostileKind;

// Adds nothing of its own: the repository m_repo and the path() helper that the test uses come
// from the persistence fixture.
class OutsideFiles : public OstTest::PersistenceTest
{
};

// What a reader said of the file: the text of what it threw, or what it logged.
QString said(const std::function<void()> &read)
{
    // The capture has to exist before read() runs, since some readers report a refusal through the
    // log and not by an exception.
    OstTest::LogCapture log;
    QString thrown;
    try {
        read();
    } catch (const std::exception &e) {
        thrown = QString::fromUtf8(e.what());
    }
    // What was thrown comes first, then the logged lines. When nothing was thrown the text starts
    // with an empty line, which does no harm because callers only search it with contains().
    return (QStringList{thrown} + log.lines()).join(QLatin1Char('\n'));
}

} // namespace

TEST_F(OutsideFiles, EveryReaderRefusesAFifoADeviceAndAFileOverItsBoundNamingIt)
{
    // One working project serves the whole table: the .spk import and the project load capture it
    // by reference, so it must outlive the loops below.
    std::unique_ptr<Tav::DbManager> working = Tav::DbManager::openWorkingProject(&m_repo, nullptr);
    ASSERT_EQ(working->fileState(), Tav::DbManager::Okay);
    const int measurements = working->measurementModel()->rowCount();
    // A row pairs a reader with the bound its production caller uses. Readers that report a
    // refusal by return value or out parameter check that inside their lambda. For the ones that
    // throw, such as readJsonFile, the lambda expects nothing and the text gathered by said() is
    // the proof.
    const struct
    {
        const char *reader;
        qint64 bound;
        std::function<void(const QString &)> read;
    } readers[] = {
        {"design script", Ost::maxJsonFileBytes,
         [](const QString &p) { Ost::readJsonFile(p, Ost::maxJsonFileBytes); }},
        {"result file read by --recompute", Ost::maxResultFileBytes,
         [](const QString &p) { Ost::readJsonFile(p, Ost::maxResultFileBytes); }},
        {"forge definition", Tav::maxDefinitionEntryBytes,
         [](const QString &p) { Ost::readJsonFile(p, Tav::maxDefinitionEntryBytes); }},
        {"preset file (.rux)", Ost::maxPresetFileBytes,
         [this](const QString &p) {
             // Both channels must agree: no preset comes back, and the out parameter holds a
             // reason.
             QString refusal;
             EXPECT_EQ(Ost::DPreset::fromFile(p, &m_repo, &refusal), nullptr);
             EXPECT_FALSE(refusal.isEmpty());
         }},
        {"text curve import", Ost::maxTextCurveFileSize,
         [](const QString &p) {
             QStringList lines;
             EXPECT_EQ(Ost::readTextCurveFile(p, &lines), Ost::TextCurveReadFailed);
         }},
        {"FIR text import", Ost::maxTextFirFileSize,
         [](const QString &p) {
             QString text;
             EXPECT_EQ(Ost::readTextFirFile(p, &text), Ost::TextFirReadFailed);
         }},
        {"CLIO .mls", Ost::maxMeasurementFileBytes, [](const QString &p) { Ost::ClioMlsReader reader(p); }},
        {"CLIO Pocket .crp", Ost::maxMeasurementFileBytes,
         [](const QString &p) { Ost::ClioCrpReader reader(p); }},
        {"MLSSA .frq", Ost::maxMeasurementFileBytes, [](const QString &p) { Ost::MlssaReader reader(p); }},
        {".spk import", Ost::maxMeasurementFileBytes,
         [&working](const QString &p) { EXPECT_EQ(working->measurementModel()->importSpkFiles(p), -1); }},
        {"custom controller (.cuscon)", Tav::Cus::maxCusConFileBytes,
         [](const QString &p) { EXPECT_FALSE(Tav::Cus::readCusConFile(p).first); }},
        {"project identity (File > Open, rescue points)", Ost::maxProjectFileBytes,
         [this](const QString &p) {
             const Tav::DbManager::ProjectIdentity identity = Tav::DbManager::readProjectIdentity(&m_repo, p);
             EXPECT_EQ(identity.fileState, Tav::DbManager::CannotOpen);
             EXPECT_FALSE(identity.refusal.isEmpty());
         }},
        {"device-definition database (read-only open)", Ost::maxProjectFileBytes,
         [this](const QString &p) {
             EXPECT_EQ(Tav::DbManager::openReadOnly(&m_repo, p)->fileState(), Tav::DbManager::CannotOpen);
         }},
        {"project load", Ost::maxProjectFileBytes,
         [&working](const QString &p) { EXPECT_FALSE(working->load(p)); }},
        {"package", Ost::maxPackageFileBytes,
         [](const QString &p) {
             Tav::ZipPackage package(p);
             EXPECT_FALSE(package.isOpen());
             EXPECT_FALSE(package.refusal().isEmpty());
         }},
        {"firmware file", Ost::maxFirmwareFileBytes,
         [](const QString &p) {
             EXPECT_EQ(Ost::FirmwareUploader::identifyFile(p), Ost::FirmwareUploader::Unidentified);
         }},
    };
    // The fragments are matched with contains(). The one for size stops before the number, as that
    // differs from bound to bound.
    const struct
    {
        HostileKind kind;
        const char *why;
    } kinds[] = {
        {HostileKind::Fifo, "is a FIFO, not a regular file"},
        {HostileKind::LinkToDevZero, "is a device, not a regular file"},
        {HostileKind::OverBound, "is larger than "},
    };
    // Counts over both loops, so each pair gets a file of its own: 16 readers by 3 kinds give
    // outside-0 to outside-47. The names carry no suffix, so a refusal cannot rest on the file
    // type.
    int n = 0;
    for (const auto &reader : readers) {
        for (const auto &kind : kinds) {
            const QString file = path(QStringLiteral("outside-%1").arg(n++));
            // The bound matters for OverBound, whose size depends on the reader under test.
            // ASSERT, because without the file the reader would merely report a missing one.
            ASSERT_TRUE(OstTest::makeHostile(kind.kind, file, reader.bound));
            const QString text = said([&] { reader.read(file); });
            // Names reader and kind in a failure, as the loops would otherwise leave no hint which
            // of the pairs broke.
            const QString where = QStringLiteral("%1, %2").arg(
                QString::fromLatin1(reader.reader), QString::fromLatin1(OstTest::hostileKindName(kind.kind)));
            // The whole path must appear in the text, not just the file name.
            EXPECT_TRUE(text.contains(file)) << where.toStdString() << ": " << text.toStdString();
            EXPECT_TRUE(text.contains(QString::fromLatin1(kind.why)))
                << where.toStdString() << ": " << text.toStdString();
        }
    }
    // The working project took nothing in.
    working->refreshModels();
    // Counted after refreshModels(), so that rows which reached the database without the model
    // noticing would show as well.
    EXPECT_EQ(working->measurementModel()->rowCount(), measurements);
}
