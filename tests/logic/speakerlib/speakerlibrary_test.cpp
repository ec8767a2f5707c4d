/*
 * Checks how speaker packages are loaded: zip archives with an enciphered JSON definition,
 * measurement files and, if present, a preset database. Most tests write a package into a
 * temporary directory, load it with addWbx() and then look at the error message, the record from
 * packageInfo() and the log. The order of the loading steps is itself tested, because it decides
 * which error is reported and whether a failed package leaves a record. Other tests cover the zip
 * reader with its size limits and directory, the checks on the preset database, and the lookup of
 * filters by name.
 */
#include "core/preset/exception.h"
#include "logic/persistence/dbmanager.h"
#include "logic/persistence/projectsettings.h"
#include "logic/speakerlib/channelfilterstack.h"
#include "logic/speakerlib/speakerlibrary.h"
#include "logic/speakerlib/zipentry.h"

#include "tests/logic/persistence/persistencefixture.h"
#include "tests/logic/speakerlib/packagewriter.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

#include <boost/crc.hpp>

#include <functional>

using OstTest::LogCapture;
using OstTest::ZipEntries;
using OstTest::fileError;
using OstTest::jpError;
using Tav::SpeakerLibrary;

namespace {

// A zip of one deflated entry of size zero bytes whose zip64 field declares 2^64 - 1 bytes: QuaZip gives that
// size as -1, and the reader's own limit is the declared size, so only the bytes counted stop it.
QByteArray zip64OfUnboundedSize(const QByteArray &name, int size)
{
    const QByteArray content(size, '\0');
    // qCompress: 4 bytes of length and the zlib stream, its 2-byte header and 4-byte Adler-32 around raw
    // deflate.
    const QByteArray zlib = qCompress(content, 9);
    // Cuts 6 bytes from the front, the length and the zlib header, and 4 from the end, so 10 in
    // all. What remains is the raw deflate stream that a zip entry holds.
    const QByteArray deflated = zlib.mid(6, zlib.size() - 10);
    // A zip stores the CRC of the uncompressed bytes. It has to be right, because one test reads
    // this entry to its end and expects success.
    boost::crc_32_type crc;
    crc.process_bytes(content.constData(), std::size_t(content.size()));
    QByteArray zip;
    QDataStream out(&zip, QIODevice::WriteOnly);
    // Zip fields are little-endian, while QDataStream writes big-endian by default.
    out.setByteOrder(QDataStream::LittleEndian);
    // Writes the run of fields that the local header and the directory entry have in common. The
    // uncompressed size is given as 0xffffffff, which in a zip64 archive means that the real value
    // is in the extra field.
    const auto sizes = [&] {
        out << quint16(8) << quint16(0) << quint16(0) << quint32(crc.checksum()) << quint32(deflated.size())
            << quint32(0xffffffffu) << quint16(name.size());
    };
    out << quint32(0x04034b50) << quint16(45) << quint16(0);
    sizes();
    // The local header gets no extra field, so the 64-bit size stands in the directory entry
    // alone.
    out << quint16(0);
    out.writeRawData(name.constData(), name.size());
    out.writeRawData(deflated.constData(), deflated.size());
    // Taken before the directory is written, as the closing record needs the offset where the
    // directory starts and, further down, its length.
    const quint32 central = quint32(zip.size());
    out << quint32(0x02014b50) << quint16(45) << quint16(45) << quint16(0);
    sizes();
    // The extra field has 12 bytes: 2 for its id, 2 for its length and 8 for the size. The length
    // given inside it is therefore 8.
    out << quint16(12) << quint16(0) << quint16(0) << quint16(0) << quint32(0) << quint32(0);
    out.writeRawData(name.constData(), name.size());
    out << quint16(1) << quint16(8) << quint64(~quint64(0));
    const quint32 centralSize = quint32(zip.size()) - central;
    out << quint32(0x06054b50) << quint16(0) << quint16(0) << quint16(1) << quint16(1) << centralSize
        << central << quint16(0);
    return zip;
}

class SpeakerLibraryTest : public OstTest::PersistenceTest
{
protected:
    void TearDown() override
    {
        // The working project was opened on the fixture's repository, so it has to be closed
        // before the base class clears up.
        m_working.reset();
        PersistenceTest::TearDown();
    }

    QString package(const QString &name, const QJsonObject &definition, const ZipEntries &extra = {})
    {
        // Writes the enciphered definition as the first entry and the extra entries behind it, and
        // returns the path to load. A second call with the same name writes to the same path.
        const QString file = path(name);
        ZipEntries entries{{"speaker_library", OstTest::encipheredDefinition(definition)}};
        entries += extra;
        OstTest::writeZip(file, entries);
        return file;
    }

    // The load's message, "" when it loads.
    static QString loadError(SpeakerLibrary &library, const QString &file)
    {
        // Catches configuration errors alone; an exception of another kind leaves the function and
        // fails the test.
        try {
            library.addWbx(file);
            return QString();
        } catch (const Ost::ConfigurationError &e) {
            return QString::fromUtf8(e.what());
        }
    }

    // A signed device-definition database as the definition-database export writes it.
    QByteArray presetDatabase(int deviceTypeId, int vendorId)
    {
        // The project is opened on the first call and kept, so later calls just change its values
        // and export again. The bytes returned by earlier calls are copies and do not change with
        // it.
        if (!m_working)
            m_working = Tav::DbManager::openWorkingProject(&m_repo, nullptr);
        EXPECT_TRUE(m_working->projectSettings()->setValues(
            {{"device_type_id", deviceTypeId}, {"vendor_id", vendorId}, {"model_name", "Lib"}}));
        // The counter gives each export a file of its own, so no export has to write over an
        // earlier one.
        const QString target = path(QStringLiteral("export-%1.ddd").arg(m_exports++));
        EXPECT_EQ(m_working->exportDdd(target, false, true), 0);
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    std::unique_ptr<Tav::DbManager> m_working;
    int m_exports = 0;
};

} // namespace

TEST_F(SpeakerLibraryTest, MinimalPackageLoadsWithItsRecord)
{
    QJsonObject definition = OstTest::minimalDefinition();
    definition["name"] = "Acme Line";
    // Keys the loader does not know must not stop a load.
    definition["ignored_key"] = 5;
    const QString file = package("a.wbx", definition);
    SpeakerLibrary library(nullptr);
    const QPair<QString, quint8> loaded = library.addWbx(file);
    EXPECT_EQ(loaded.first, "acme.line");
    // The second value is the vendor id, 3, and not the version, which is 2.
    EXPECT_EQ(loaded.second, 3);
    const Tav::WbxDescription record = library.packageInfo("acme.line");
    EXPECT_EQ(record.name, "Acme Line");
    EXPECT_EQ(record.wbxId, "acme.line");
    EXPECT_EQ(record.version, 2);
    EXPECT_EQ(record.vendorId, 3);
    EXPECT_EQ(record.library, &library);
    EXPECT_TRUE(record.loaded);
    EXPECT_EQ(library.packageFilePath("acme.line"), file);
    EXPECT_EQ(library.presetDb("acme.line"), nullptr);
    EXPECT_EQ(SpeakerLibrary::packageExtraFiles(), QStringList{"presets.ddd"});

    // The top level alone, nothing loaded.
    SpeakerLibrary other(nullptr);
    // The function is static and gets just the path, so no library can learn of the package
    // through it. That is why the fresh library below still gives version -1.
    const Ost::JpObject top = SpeakerLibrary::readTopLevel(file);
    EXPECT_EQ(top.object.value("wbx_id"), "acme.line");
    EXPECT_EQ(top.path.toString(), "speaker_library::$");
    EXPECT_EQ(other.packageInfo("acme.line").version, -1);

    // Unknown packages: the empty record.
    const Tav::WbxDescription unknown = library.packageInfo("nobody");
    // An unknown id gives a record with version -1, vendor 255 and no library rather than an
    // error. The tests below use the -1 as the sign that a load made no record.
    EXPECT_EQ(unknown.version, -1);
    EXPECT_EQ(unknown.vendorId, 255);
    EXPECT_EQ(unknown.library, nullptr);
    EXPECT_FALSE(unknown.loaded);
    EXPECT_TRUE(library.packageFilePath("nobody").isEmpty());
    EXPECT_TRUE(library.extraPresetLibs("nobody").isEmpty());
    EXPECT_TRUE(library.listZipFiles("nobody").isEmpty());

    // After clearing, a package that was loaded looks the same as one that was never there.
    library.clear();
    EXPECT_EQ(library.packageInfo("acme.line").version, -1);
}

// Each faulty top level, the message it loads with, and whether the package's entry was already made.
TEST_F(SpeakerLibraryTest, LoadingOrderDecidesTheFirstError)
{
    // NoEntry: the load failed before the record was stored. EntryNotLoaded: the record can be
    // read but is not marked as loaded. Loaded: all steps went through.
    enum Entry { NoEntry, EntryNotLoaded, Loaded };
    struct Case
    {
        const char *what;
        // Gets a fresh minimal definition and changes just what the case is about, so the expected
        // error has one cause.
        std::function<void(QJsonObject &)> change;
        QString error;
        Entry entry;
    };
    // What the record needs comes first: the lists of components, systems and frames, the ids, the
    // version and the vendor. An error there leaves no entry. The format is checked next, so
    // format 4 leaves an entry that is not loaded, as do errors in the filters, measurements,
    // limiters, filter sets and the details of components and systems. Vendor ids must fit into 8
    // bits, so 256 and -1 fail. A format_version of 7.5 is not a whole number and does not stop
    // the load.
    const QVector<Case> cases = {
        {"optional keys missing", [](QJsonObject &) {}, "", Loaded},
        {"frames not an array", [](QJsonObject &d) { d["frames"] = 5; }, "", Loaded},
        {"empty optional lists", [](QJsonObject &d) { d["limiters"] = QJsonArray(); d["filtersets"] = QJsonArray(); },
         "", Loaded},
        {"no components", [](QJsonObject &d) { d.remove("speaker_components"); },
         jpError(".speaker_components", "Expected an array."), NoEntry},
        {"systems an object", [](QJsonObject &d) { d["speaker_systems"] = QJsonObject(); },
         jpError(".speaker_systems", "Expected an array."), NoEntry},
        {"component not an object", [](QJsonObject &d) { d["speaker_components"] = QJsonArray{1}; },
         jpError(".speaker_components", "Expected an array of objects."), NoEntry},
        {"frame not an object", [](QJsonObject &d) { d["frames"] = QJsonArray{"x"}; },
         jpError(".frames", "Expected an array of objects."), NoEntry},
        {"no wbx_id", [](QJsonObject &d) { d.remove("wbx_id"); }, jpError(".wbx_id", "Expected a string."), NoEntry},
        {"no version", [](QJsonObject &d) { d.remove("version"); }, jpError(".version", "Expected an integer."),
         NoEntry},
        // The record is built before the version check.
        {"version 4 without version", [](QJsonObject &d) { d.remove("version"); d["format_version"] = 4; },
         jpError(".version", "Expected an integer."), NoEntry},
        {"vendor 256", [](QJsonObject &d) { d["vendor_id"] = 256; }, jpError(".vendor_id", "Expected VendorId"),
         NoEntry},
        {"vendor -1", [](QJsonObject &d) { d["vendor_id"] = -1; }, jpError(".vendor_id", "Expected VendorId"),
         NoEntry},
        {"vendor a string", [](QJsonObject &d) { d["vendor_id"] = "3"; },
         jpError(".vendor_id", "Expected an integer."), NoEntry},
        {"component without id", [](QJsonObject &d) { d["speaker_components"] = QJsonArray{QJsonObject()}; },
         jpError(".speaker_components[0].component_id", "Expected a string."), NoEntry},
        {"format 4", [](QJsonObject &d) { d["format_version"] = 4; },
         fileError("config", "Found format_version 4, supported is <= 3"), EntryNotLoaded},
        {"format 3", [](QJsonObject &d) { d["format_version"] = 3; }, "", Loaded},
        {"format 0", [](QJsonObject &d) { d["format_version"] = 0; }, "", Loaded},
        {"format not whole", [](QJsonObject &d) { d["format_version"] = 7.5; }, "", Loaded},
        {"no filters", [](QJsonObject &d) { d.remove("filters"); }, jpError(".filters", "Expected an array."),
         EntryNotLoaded},
        {"no measurements", [](QJsonObject &d) { d.remove("measurements"); },
         jpError(".measurements", "Expected an array."), EntryNotLoaded},
        {"measurement without id", [](QJsonObject &d) { d["measurements"] = QJsonArray{QJsonObject()}; },
         jpError(".measurements[0].measurement_id", "Expected a string."), EntryNotLoaded},
        {"limiters an object", [](QJsonObject &d) { d["limiters"] = QJsonObject(); },
         jpError(".limiters", "Expected an array."), EntryNotLoaded},
        {"filtersets a number", [](QJsonObject &d) { d["filtersets"] = 1; },
         jpError(".filtersets", "Expected an array."), EntryNotLoaded},
        {"filtersets", [](QJsonObject &d) { d["filtersets"] = QJsonArray{QJsonObject()}; },
         jpError(".filtersets[0].filterset_id", "Expected a string."), EntryNotLoaded},
        {"components", [](QJsonObject &d) { d["speaker_components"] = QJsonArray{QJsonObject{{"component_id", "~.a"}}}; },
         jpError(".speaker_components[0].name", "Expected a string."), EntryNotLoaded},
        {"systems", [](QJsonObject &d) { d["speaker_systems"] = QJsonArray{QJsonObject{{"speaker_system_id", "s"}}}; },
         jpError(".speaker_systems[0].name", "Expected a string."), EntryNotLoaded},
        {"crossover library a number", [](QJsonObject &d) { d["xov_preset_lib"] = 1; },
         jpError(".xov_preset_lib", "Expected an object."), EntryNotLoaded},
        {"crossover library", [](QJsonObject &d) { d["xov_preset_lib"] = QJsonObject(); },
         jpError(".xov_preset_lib.ddd_signatures", "Expected an array."), EntryNotLoaded},
        // Without a repository these are not read.
        {"extra preset libraries", [](QJsonObject &d) { d["extra_preset_libs"] = QJsonArray{QJsonObject()}; }, "",
         Loaded},
    };
    int n = 0;
    for (const Case &c : cases) {
        QJsonObject definition = OstTest::minimalDefinition();
        c.change(definition);
        const QString file = package(QStringLiteral("p%1.wbx").arg(n++), definition);
        // The cases share the id "acme.line", so each one needs a new library: a record left by an
        // earlier case would hide that this one made none.
        SpeakerLibrary library(nullptr);
        EXPECT_EQ(loadError(library, file).toStdString(), c.error.toStdString()) << c.what;
        const Tav::WbxDescription record = library.packageInfo("acme.line");
        // The minimal definition has version 2, so a 2 means the record was stored, even where a
        // later step failed.
        EXPECT_EQ(record.version, c.entry == NoEntry ? -1 : 2) << c.what;
        EXPECT_EQ(record.loaded, c.entry == Loaded) << c.what;
    }
    // The format error is UnsupportedFormatVersion, a configuration error.
    QJsonObject definition = OstTest::minimalDefinition();
    definition["format_version"] = 4;
    SpeakerLibrary library(nullptr);
    // loadError() catches the base class, which hides the exact type, so the type is checked here
    // on a direct call.
    EXPECT_THROW(library.addWbx(package("v4.wbx", definition)), Ost::UnsupportedFormatVersion);
}

TEST_F(SpeakerLibraryTest, RecordListsIdsWithTheOwnIdExpanded)
{
    QJsonObject definition = OstTest::minimalDefinition();
    // "~." at the start becomes the package id and a dot, so "~.top" is "acme.line.top". Without
    // the dot, as in "~top", the id stays as written.
    definition["speaker_components"] =
        QJsonArray{QJsonObject{{"component_id", "~.top"}}, QJsonObject{{"component_id", "~top"}}};
    definition["frames"] = QJsonArray{QJsonObject{{"component_id", "~.frame"}}};
    definition["speaker_systems"] = QJsonArray{QJsonObject{{"speaker_system_id", "other.sys"}}};
    SpeakerLibrary library(nullptr);
    // The entries themselves are read by later steps.
    EXPECT_EQ(loadError(library, package("ids.wbx", definition)),
              jpError(".speaker_components[0].name", "Expected a string."));
    // The components have no name, so the load fails, but by then the record with its id lists has
    // been stored and can be read.
    const Tav::WbxDescription record = library.packageInfo("acme.line");
    EXPECT_EQ(record.componentIds, (QList<WbxId>{WbxId("acme.line.top"), WbxId("~top")}));
    EXPECT_EQ(record.frameIds, QList<WbxId>{WbxId("acme.line.frame")});
    EXPECT_EQ(record.systemIds, QList<WbxId>{WbxId("other.sys")});
    EXPECT_FALSE(record.loaded);
}

TEST_F(SpeakerLibraryTest, ContainerAndCipherFailures)
{
    SpeakerLibrary library(nullptr);
    const QString garbage = path("garbage.wbx");
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a zip at all");
    }
    // A file that is no zip, a missing file and a zip without the definition all give the same
    // message, so a caller cannot tell them apart by it.
    EXPECT_EQ(loadError(library, garbage), fileError(garbage, "Failed to open config file"));
    EXPECT_EQ(loadError(library, path("missing.wbx")), fileError(path("missing.wbx"), "Failed to open config file"));
    const QString noDefinition = path("nodef.wbx");
    // The capital S matters: entry names are compared with case, so this package counts as having
    // no definition.
    OstTest::writeZip(noDefinition, {{"Speaker_library", OstTest::encipheredDefinition(OstTest::minimalDefinition())}});
    EXPECT_EQ(loadError(library, noDefinition), fileError(noDefinition, "Failed to open config file"));
    EXPECT_THROW(SpeakerLibrary::readTopLevel(noDefinition), Ost::ConfigFileNotFoundError);

    const QString notJson = path("notjson.wbx");
    OstTest::writeZip(notJson, {{"speaker_library", OstTest::encipheredDefinition(QByteArray("{\"a\": "))}});
    // Compares the beginning alone, because the JSON parser's own wording follows.
    EXPECT_TRUE(loadError(library, notJson).startsWith(fileError("::$", "Failed parsing JSON:\n")));
    const QString array = path("array.wbx");
    OstTest::writeZip(array, {{"speaker_library", OstTest::encipheredDefinition(QByteArray("[1, 2]"))}});
    EXPECT_EQ(loadError(library, array), fileError("::$", "File is not a JSON object."));

    // A cipher text that fails its CRC: logged, then read as the empty text.
    QByteArray damaged = OstTest::encipheredDefinition(OstTest::minimalDefinition());
    // Flips one bit near the end. The length stays as it was, so it is the checksum that notices
    // the damage.
    damaged[damaged.size() - 20] = char(damaged[damaged.size() - 20] ^ 0x40);
    const QString crc = path("crc.wbx");
    OstTest::writeZip(crc, {{"speaker_library", damaged}});
    LogCapture log;
    EXPECT_EQ(loadError(library, crc), fileError("::$", "Failed parsing JSON:\nillegal value"));
    EXPECT_EQ(log.count(QtWarningMsg, "CRC mismatch. Preset is corrupted."), 1);
    // Neither key nor plain text reaches the log.
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QString::fromLatin1(Ost::presetKeyText()))) << line.toStdString();
        EXPECT_FALSE(line.contains("acme.line")) << line.toStdString();
    }
}

TEST_F(SpeakerLibraryTest, ListingsAndReferencedFiles)
{
    QJsonObject definition = OstTest::minimalDefinition();
    definition["measurements"] = QJsonArray{QJsonObject{{"measurement_id", "b"}, {"dat_file", "meas/a.dat"}},
                                            QJsonObject{{"measurement_id", "a"}, {"dat_file", "meas/a.dat"}},
                                            QJsonObject{{"measurement_id", "c"}, {"spk_dir", "meas/c"},
                                                        {"dat_file", "meas/x.dat"}}};
    const QString file = package("list.wbx", definition,
                                 {{"meas/", QByteArray()}, {"meas/a.dat", "dat"}, {"presets.ddd", "not read"}});
    EXPECT_EQ(OstTest::unzipListing(file), (QStringList{"speaker_library", "meas/", "meas/a.dat", "presets.ddd"}));
    SpeakerLibrary library(nullptr);
    library.addWbx(file);
    // Unlike the full listing above, this one leaves out the definition itself and the entry for
    // the directory "meas/".
    EXPECT_EQ(library.listZipFiles("acme.line"), (QStringList{"meas/a.dat", "presets.ddd"}));
    LogCapture log;
    // Two measurements name the same file and it is listed twice, so duplicates are not removed.
    // The third has a "spk_dir", which takes precedence: its "dat_file" is not listed, and a
    // warning is logged in its place.
    EXPECT_EQ(library.referencedFiles("acme.line"), (QStringList{"meas/a.dat", "meas/a.dat"}));
    EXPECT_EQ(log.count(QtWarningMsg,
                        "File list check not implemented for uncompressed measurements: WbxId(\"acme.line\")"),
              1);
    EXPECT_TRUE(library.referencedFiles("nobody").isEmpty());
}

// Entries are read in chunks up to the cap; a small package that inflates past it is refused.
TEST_F(SpeakerLibraryTest, EntriesStopAtTheSizeCap)
{
    const QString file = path("sizes.zip");
    // One entry fills the limit of 1000 bytes exactly and the other is a single byte longer, so
    // both sides of the limit are tested.
    OstTest::writeZip(file, {{"exact", QByteArray(1000, 'x')}, {"over", QByteArray(1001, 'x')}});
    EXPECT_EQ(Tav::readZipEntry(file, "exact", 1000), QByteArray(1000, 'x'));
    {
        LogCapture log;
        try {
            Tav::readZipEntry(file, "over", 1000);
            ADD_FAILURE();
        } catch (const Ost::ConfigurationError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), fileError("over", "holds more than 1000 bytes"));
        }
        // The log also gives the declared size, which the exception's message leaves out.
        EXPECT_EQ(log.count(QtWarningMsg, "holds more than 1000 bytes (1001 declared)"), 1);
    }
    EXPECT_EQ(Tav::extractZipEntry(file, "exact", path("exact.out"), 1000), Tav::ZipEntryStatus::Read);
    EXPECT_EQ(QFileInfo(path("exact.out")).size(), 1000);
    EXPECT_EQ(Tav::extractZipEntry(file, "over", path("over.out"), 1000), Tav::ZipEntryStatus::TooLarge);
    // A refused entry must not leave a file behind that could be taken for the whole one.
    EXPECT_FALSE(QFile::exists(path("over.out")));
    EXPECT_EQ(Tav::extractZipEntry(file, "Exact", path("case.out"), 1000), Tav::ZipEntryStatus::NoEntry);
    // An entry that declares no usable size is stopped by the bytes it inflates to.
    const QString unbounded = path("unbounded.zip");
    {
        QFile f(unbounded);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(zip64OfUnboundedSize("over", 1001));
    }
    Tav::ZipEntryStatus status;
    // The entry inflates to 1001 bytes, so a limit of 1001 lets it through. With a limit of 1000
    // the next extraction has to stop while it inflates, as the declared size is of no help.
    EXPECT_EQ(Tav::tryReadZipEntry(unbounded, "over", &status, 1001), QByteArray(1001, '\0'));
    EXPECT_EQ(status, Tav::ZipEntryStatus::Read);
    EXPECT_EQ(Tav::extractZipEntry(unbounded, "over", path("unbounded.out"), 1000),
              Tav::ZipEntryStatus::TooLarge);
    // Here the limit shows only after bytes have been inflated, and still no partial file may
    // remain.
    EXPECT_FALSE(QFile::exists(path("unbounded.out")));
    try {
        Tav::readZipEntry(file, "Exact", 1000);
        ADD_FAILURE();
    } catch (const Ost::ConfigurationError &e) {
        EXPECT_STREQ(e.what(), "ConfigurationError: Couldn't parse \"Exact\": cannot be opened");
    }

    // A definition of one byte over its 16 MiB is refused unread; one of exactly 16 MiB is read (and
    // deciphered to nothing).
    const QString bomb = path("bomb.wbx");
    // Zeros deflate to very little, so both packages stay small on disk. The limit is 16 * 1024 *
    // 1024 = 16777216 bytes, and this entry has one more.
    OstTest::writeZeroZip(bomb, "speaker_library", Tav::maxDefinitionEntryBytes + 1);
    const QString full = path("full.wbx");
    OstTest::writeZeroZip(full, "speaker_library", Tav::maxDefinitionEntryBytes);
    SpeakerLibrary library(nullptr);
    LogCapture log;
    EXPECT_EQ(loadError(library, bomb), fileError("speaker_library", "holds more than 16777216 bytes"));
    EXPECT_EQ(log.count(QtWarningMsg, "holds more than 16777216 bytes (16777217 declared)"), 1);
    // Getting as far as the JSON parser shows that an entry of exactly the limit passes the size
    // check.
    EXPECT_TRUE(loadError(library, full).contains("Failed parsing JSON"))
        << loadError(library, full).toStdString();
}

TEST_F(SpeakerLibraryTest, APackageIsReadByItsDirectoryAsItIsOnDisk)
{
    // Zip tools disagree on which of two entries of one name counts (the first here, the last for unzip):
    // such a package is refused whole, naming the entry.
    const QString twice = path("twice.wbx");
    OstTest::writeZip(twice, {{"a", "first"}, {"m/V000H000.spk", "ok"}, {"a", "second"}});
    LogCapture log;
    Tav::ZipEntryStatus status;
    // Even the entry that occurs once cannot be read, and the status is that of an archive that
    // did not open. A reader thus never has to decide which of the two "a" entries is meant.
    EXPECT_EQ(Tav::tryReadZipEntry(twice, "m/V000H000.spk", &status, 100), QByteArray());
    EXPECT_EQ(status, Tav::ZipEntryStatus::NoArchive);
    EXPECT_EQ(Tav::ZipPackage(twice).refusal(), QStringLiteral("names the entry \"a\" twice"));
    EXPECT_TRUE(Tav::zipEntryNames(twice).isEmpty());
    SpeakerLibrary library(nullptr);
    EXPECT_EQ(loadError(library, twice),
              QStringLiteral("Cannot read \"%1\": names the entry \"a\" twice").arg(twice));
    // Several calls above open the package. Whether each of them logs the refusal is left open, so
    // the test sets just a lower bound.
    EXPECT_GE(log.count(QtWarningMsg, "names the entry \"a\" twice"), 1);

    // The directory is kept for the file as it is: a package written anew under the same name is read anew.
    const QString package = path("again.wbx");
    OstTest::writeZip(package, {{"x", "one"}, {"y", "two"}});
    EXPECT_EQ(Tav::readZipEntry(package, "y", 100), QByteArray("two"));
    EXPECT_EQ(Tav::readZipEntry(package, "x", 100), QByteArray("one"));
    // In the new file "y" has moved to the front and has other content, and "x" is gone. A
    // directory kept from the old file would look for "y" in the wrong place and still list "x".
    ASSERT_TRUE(QFile::remove(package));
    OstTest::writeZip(package, {{"y", "three"}, {"z", "four"}});
    EXPECT_EQ(Tav::readZipEntry(package, "y", 100), QByteArray("three"));
    EXPECT_EQ(Tav::zipEntryNames(package), (QStringList{"y", "z"}));
    EXPECT_THROW(Tav::readZipEntry(package, "x", 100), Ost::ConfigurationError);

    // Many entries before the ones read: each is found by the directory walked once.
    const QString many = path("many.wbx");
    OstTest::ZipEntries entries;
    // The entries are numbered 0 to 1999, and with "last" behind them the package holds 2001
    // names.
    for (int i = 0; i < 2000; ++i)
        entries.append(qMakePair(QStringLiteral("pad/%1").arg(i), QByteArray()));
    entries.append(qMakePair(QStringLiteral("last"), QByteArray("found")));
    OstTest::writeZip(many, entries);
    Tav::ZipPackage opened(many);
    ASSERT_TRUE(opened.isOpen());
    EXPECT_EQ(opened.entryNames().size(), 2001);
    EXPECT_EQ(opened.readAll("last", &status, 100), QByteArray("found"));
    // An existing empty entry and a missing one both give an empty array, so the status has to
    // tell them apart: "pad/1999" is read, "pad/2000" does not exist.
    EXPECT_EQ(opened.readAll("pad/1999", &status, 100), QByteArray());
    EXPECT_EQ(status, Tav::ZipEntryStatus::Read);
    EXPECT_EQ(opened.readAll("pad/2000", &status, 100), QByteArray());
    EXPECT_EQ(status, Tav::ZipEntryStatus::NoEntry);
}

TEST_F(SpeakerLibraryTest, PresetDatabaseIsCheckedAndRegistered)
{
    // Device type 176 is supported and 3 is the vendor id of the minimal definition, so this
    // database passes all the checks.
    const QByteArray good = presetDatabase(176, 3);
    OstTest::EmptyRepo repository;
    {
        SpeakerLibrary library(&repository);
        LogCapture log;
        library.addWbx(package("good.wbx", OstTest::minimalDefinition(), {{"presets.ddd", good}}));
        const std::shared_ptr<Tav::DbManager> db = library.presetDb("acme.line");
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(db->fileState(), 0);
        EXPECT_TRUE(library.packageInfo("acme.line").loaded);
        EXPECT_EQ(log.count(QtDebugMsg, "Registering presets for WBX WbxId(\"acme.line\")"), 1);
        EXPECT_TRUE(library.xoverPresetInfoLists().contains("acme.line"));
        EXPECT_EQ(library.xoverPresetInfoLists().size(), 1);

        // Without presets.ddd: a debug line, the package loads.
        library.addWbx(package("none.wbx", OstTest::minimalDefinition("acme.other")));
        EXPECT_EQ(log.count(QtDebugMsg, "\"presets.ddd\" does not exist in WbxId(\"acme.other\")"), 1);
        EXPECT_TRUE(library.packageInfo("acme.other").loaded);
        // A package without a database loads, but adds no list of its own, so the keys still name
        // the first package alone.
        EXPECT_EQ(library.xoverPresetInfoLists().keys(), QStringList{"acme.line"});

        // A database above its limit is refused before anything is extracted.
        const QString big = package("big.wbx", OstTest::minimalDefinition("acme.big"));
        // mdAdd puts the entry into the package written above. Creating the zip anew would drop
        // the definition, and the load would fail earlier for another reason. The limit is 64 MiB,
        // or 67108864 bytes.
        OstTest::writeZeroZip(big, "presets.ddd", Tav::maxPresetDatabaseBytes + 1, QuaZip::mdAdd);
        EXPECT_EQ(loadError(library, big), fileError("presets.ddd", "holds more than 67108864 bytes"));
    }

    // The four checks, in order, each after the package's other content is in.
    QByteArray badSignature = good;
    const QString damagedPath = path("damaged.ddd");
    {
        QFile f(damagedPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(good);
    }
    // SQLite works on a file, so the good bytes are written out, changed and read back. Replacing
    // the signature by a single zero byte leaves a database that opens and fails at the signature
    // check.
    OstTest::sqlite(damagedPath, "UPDATE project_settings SET ddd_signature = X'00';");
    {
        QFile f(damagedPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        badSignature = f.readAll();
    }
    // A column computed on every read (as a few bytes of schema may make gigabytes) is refused unread.
    const QString generatedPath = path("generated.ddd");
    {
        QFile f(generatedPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(good);
    }
    // The file grows by little more than the text of the column's definition, while reading the
    // column would make four million bytes for a row.
    OstTest::sqlite(generatedPath,
                    "ALTER TABLE project_settings ADD COLUMN padding BLOB AS (zeroblob(4000000));");
    QByteArray generated;
    {
        QFile f(generatedPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        generated = f.readAll();
    }
    struct Case
    {
        QByteArray database;
        int vendorId;
        QString error;
    };
    // Each database gets past the checks before the one it fails. The first does not open at all,
    // the second opens but has a computed column, the third has just its signature damaged, the
    // fourth is properly signed for device type 175, and the last is good but sits in a package of
    // vendor 4.
    const Case cases[] = {
        {QByteArray("this is no database"), 3, "FileState 2"},
        {generated, 3, "FileState 2: column padding of project_settings is computed or hidden"},
        {badSignature, 3, "Invalid signature"},
        {presetDatabase(175, 3), 3, "Unsupported dti 175"},
        {good, 4, "VendorId mismatch"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SpeakerLibrary library(&repository);
        const QString file = package(QStringLiteral("bad%1.wbx").arg(n++), OstTest::minimalDefinition("acme.line", c.vendorId),
                                     {{"presets.ddd", c.database}});
        EXPECT_EQ(loadError(library, file), fileError("presets.ddd", c.error));
        EXPECT_EQ(library.presetDb("acme.line"), nullptr);
        EXPECT_FALSE(library.packageInfo("acme.line").loaded);
        // The record keeps the message of the failed load, so it can still be shown after the
        // exception is gone. The version below shows that the definition itself was read.
        EXPECT_EQ(library.packageInfo("acme.line").failure, fileError("presets.ddd", c.error));
        EXPECT_EQ(library.packageInfo("acme.line").version, 2);
    }

    // Without a repository neither presets nor extra preset libraries are read.
    QJsonObject extra = OstTest::minimalDefinition();
    extra["extra_preset_libs"] = QJsonArray{QJsonObject()};
    // Both the object without keys and the text in place of a database would be errors if they
    // were read, so a load without a message shows that they were skipped. The empty temporary
    // directory below shows that nothing was extracted.
    const QString both = package("both.wbx", extra, {{"presets.ddd", "garbage"}});
    SpeakerLibrary plain(nullptr);
    EXPECT_EQ(loadError(plain, both), QString());
    EXPECT_EQ(plain.presetDb("acme.line"), nullptr);
    EXPECT_TRUE(QDir(plain.temporaryPath()).entryList(QDir::Files).isEmpty());
    extra["extra_preset_libs"] = QJsonArray();
    SpeakerLibrary withRepository(&repository);
    // With a repository the extra libraries are read, and an empty list of them is no error.
    EXPECT_EQ(loadError(withRepository, package("empty-extra.wbx", extra, {{"presets.ddd", good}})), QString());
}

TEST_F(SpeakerLibraryTest, ReloadRegistersAnewAndLeavesTheEarlierDatabaseIntact)
{
    OstTest::EmptyRepo repository;
    const QString file = package("twice.wbx", OstTest::minimalDefinition(), {{"presets.ddd", presetDatabase(176, 3)}});
    SpeakerLibrary library(&repository);
    library.addWbx(file);
    const std::shared_ptr<Tav::DbManager> first = library.presetDb("acme.line");
    ASSERT_NE(first, nullptr);
    // The first database is still held when the same package is loaded again, so the second
    // extraction must not write into the file that the first one has open.
    library.addWbx(file);
    const std::shared_ptr<Tav::DbManager> second = library.presetDb("acme.line");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(library.packageInfo("acme.line").loaded);
    // The first database's file was not truncated by the second extraction.
    EXPECT_TRUE(first->isSignatureValid());
    // One file for each load: the earlier file stays in place for as long as its database may be
    // in use.
    EXPECT_EQ(QDir(library.temporaryPath()).entryList(QDir::Files).size(), 2);
}

TEST_F(SpeakerLibraryTest, HostileIdsExtractOnlyIntoTheTemporaryDirectory)
{
    OstTest::EmptyRepo repository;
    const QByteArray database = presetDatabase(176, 3);
    // The name is taken from the test's own temporary directory, so tests running at the same time
    // do not look at each other's files.
    const QString outside = QDir::temp().filePath("escaped-" + QFileInfo(m_dir.path()).fileName());
    // The ids lead one level up, to an absolute path and two levels up. The fourth has 300
    // characters, more than the 255 that common file systems allow for a name, and the last has
    // characters that some platforms do not accept in names.
    const QStringList ids = {"../" + QFileInfo(outside).fileName(), outside, "../../" + QFileInfo(outside).fileName(),
                             QString(300, QLatin1Char('a')), "\u00fc/\\:*?"};
    SpeakerLibrary library(&repository);
    int n = 0;
    for (const QString &id : ids) {
        const QString file = package(QStringLiteral("h%1.wbx").arg(n++), OstTest::minimalDefinition(id), {{"presets.ddd", database}});
        EXPECT_EQ(loadError(library, file), QString()) << id.toStdString();
        EXPECT_NE(library.presetDb(id), nullptr) << id.toStdString();
    }
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_FALSE(QFile::exists(QDir::temp().filePath(QFileInfo(outside).fileName())));
    const QDir temp(library.temporaryPath());
    // As many files as ids, and no directory: no two ids may end up with the same file name, and a
    // slash in an id must not create a path.
    EXPECT_EQ(temp.entryList(QDir::Files).size(), ids.size());
    EXPECT_TRUE(temp.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(SpeakerLibraryTest, FilterNamesResolve)
{
    SpeakerLibrary library(nullptr);
    library.addWbx(package("f.wbx", OstTest::minimalDefinition()));
    // "bypass" is built in and is made anew for each call. It therefore works for an unknown
    // package and filter set too, and the two results are different objects.
    const std::shared_ptr<Tav::ChannelFilterStack> a = library.resolveFilter("acme.line", "bypass", QString());
    const std::shared_ptr<Tav::ChannelFilterStack> b = library.resolveFilter("nobody", "bypass", "no.set");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->members().size(), 1u);
    // A bypass has to leave both level and phase alone, so its response is exactly 1 with no
    // imaginary part.
    EXPECT_EQ(a->response(1000.0), std::complex<double>(1.0, 0.0));
    EXPECT_EQ(library.resolveFilter("acme.line", "$main", "no.set"), nullptr);
    EXPECT_EQ(library.resolveFilter("acme.line", "main", QString()), nullptr);
    EXPECT_TRUE(library.hasDspFilter("acme.line", "bypass"));
    // A name that starts with "$" counts as present even in an unknown package, although "$main"
    // resolved to null above. A true here is thus no promise that resolveFilter() finds something.
    EXPECT_TRUE(library.hasDspFilter("nobody", "$anything"));
    EXPECT_FALSE(library.hasDspFilter("acme.line", "main"));
    EXPECT_EQ(library.simulationFilter("acme.line", "main"), nullptr);
    EXPECT_EQ(library.limiter("acme.line", "main"), nullptr);
    // Unknown ids give an empty description here and in the two lookups below, so callers have to
    // test for an empty part id or map rather than expect an error.
    EXPECT_TRUE(library.filterset("no.set").filtermap.isEmpty());
    EXPECT_TRUE(library.mechanics("no.part").partId.isEmpty());
    EXPECT_TRUE(library.frameDescription("no.frame").mechanics.partId.isEmpty());
    EXPECT_EQ(std::string(Tav::genericPresetLibId), "generic.preset_lib");
    // Comparing the lists also fixes the order of the names, not just which ones there are.
    EXPECT_EQ(Tav::filterCharacteristicNames(),
              (QStringList{"critical", "bessel", "butterworth", "linkwitz-riley"}));
}
