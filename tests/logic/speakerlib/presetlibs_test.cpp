/*
 * Checks the two kinds of preset library a speaker package can carry: extra presets listed by an
 * index with a changelog, and a description of crossover presets. The index is first replayed on
 * its own from JSON, without any package. The package tests then write a definition and its
 * entries into a zip, load it into a new SpeakerLibrary and look at what the library offers under
 * the package's id. Extra libraries are read only when the SpeakerLibrary was given a preset
 * repository, while the crossover description is read without one. Failures are compared by their
 * full message, with an empty string for a successful load.
 */
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "logic/presets/dcruniversal.h"
#include "logic/speakerlib/amp2globalpresetlib.h"
#include "logic/speakerlib/speakerlibrary.h"
#include "logic/speakerlib/xovpresetlibdescription.h"

#include "tests/logic/persistence/persistencefixture.h"
#include "tests/logic/speakerlib/packagewriter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

using OstTest::fileError;
using OstTest::jpError;
using Tav::Amp2GlobalPresetLib;

namespace {

// Built on the first call and shared by the tests from then on. Being static, it outlives the
// libraries that are handed its address.
const Tav::DCRUniversal &presetLibRepository()
{
    static const Tav::DCRUniversal repository(QDir(":/zox"), Tav::DCRUniversal::builtInFiles());
    return repository;
}

// The defaults serve cases in which file name and checksum do not matter; they show up in results
// as "f.xml" and "c".
QJsonObject indexChange(const QString &type, const QString &id, const QString &fnam = "f.xml",
                   const QString &checksum = "c", const QString &newId = QString())
{
    QJsonObject c{{"fnam", fnam}, {"change", type}, {"checksum", checksum}, {"id", id}};
    // The key is left out when there is no new id, so the reader meets an absent key and not an
    // empty string.
    if (!newId.isEmpty())
        c["new_id"] = newId;
    return c;
}

// One changelog entry. Its position in the changelog, not its version number, is what appears in
// error paths such as changelog[0].
QJsonObject indexVersion(int v, const QJsonArray &changes)
{
    return QJsonObject{{"lib_version", v}, {"presets", changes}};
}

// "id:fnam:checksum" of the current list, or the error's message.
QString replayIndex(const QJsonArray &changelog)
{
    // Building the Index does the whole replay, so faults in the changelog surface as an exception
    // from this constructor.
    try {
        const Amp2GlobalPresetLib::Index index(
            Ost::JpObject{QJsonObject{{"changelog", changelog}}, Ost::JsonPath("index.json")});
        QStringList out;
        for (const Amp2GlobalPresetLib::Preset &p : index.presets)
            out << p.id + ":" + p.fnam + ":" + p.checksum;
        // File names are given once per current preset, without merging. A mismatch marks the test
        // as failed, but the function still returns its text.
        EXPECT_EQ(index.presetFileNames().size(), index.presets.size());
        return out.join(' ');
    } catch (const Ost::ConfigurationError &e) {
        return QString::fromUtf8(e.what());
    }
}

// Faults in the meaning of the changelog, such as an unknown id, carry this fixed name. Faults in
// its JSON carry the path within index.json instead.
QString replayError(const QString &detail)
{
    return fileError("extra_preset_lib_index", detail);
}

// Writes packages into the test's own directory and loads them. The helpers that need no directory
// are static.
class PresetLibPackageTest : public OstTest::PersistenceTest
{
protected:
    // The enciphered definition goes in first under the name speaker_library, then the extra
    // entries in their given order. The assertions in writeZip return from writeZip alone, so
    // after a failed write the path is still returned and the test goes on.
    QString writePackage(const QString &name, const QJsonObject &definition, const OstTest::ZipEntries &extra)
    {
        const QString file = path(name);
        OstTest::ZipEntries entries{{"speaker_library", OstTest::encipheredDefinition(definition)}};
        entries += extra;
        OstTest::writeZip(file, entries);
        return file;
    }

    // The library is passed in so that the caller can inspect its state after a failed load too.
    // Exceptions other than ConfigurationError are not caught and fail the test.
    static QString tryLoad(Tav::SpeakerLibrary &library, const QString &file)
    {
        try {
            library.addWbx(file);
            return QString();
        } catch (const Ost::ConfigurationError &e) {
            return QString::fromUtf8(e.what());
        }
    }

    // Files are named relative to the index, without a directory. The checksums are labels such as
    // "sum-a.xml", not digests, and the packages load with them; a loader that compared checksums
    // would need real ones here.
    static QByteArray indexJson(const QStringList &files)
    {
        QJsonArray changes;
        for (const QString &f : files)
            changes.append(indexChange("add", "id-" + f, f, "sum-" + f));
        return QJsonDocument(QJsonObject{{"changelog", QJsonArray{indexVersion(1, changes)}}}).toJson();
    }

    // The index path is given from the root of the zip. Tests that need an entry of another shape
    // replace extra_preset_libs in the returned object.
    static QJsonObject withLibrary(const QString &indexFile, const QJsonArray &modelIds = QJsonArray{1})
    {
        QJsonObject definition = OstTest::minimalDefinition();
        definition["extra_preset_libs"] =
            QJsonArray{QJsonObject{{"dsp_type_id", 2000}, {"model_ids", modelIds}, {"index_file", indexFile}}};
        return definition;
    }

    // Comes from the same repository that later reads it, so the preset's type is known to the
    // reader.
    QByteArray presetXml() const { return presetLibRepository().defaultPresetXml(6502); }
};

} // namespace

TEST(ExtraPresetLibIndex, ReplaysTheChangelog)
{
    // A result is either the list of remaining presets or the complete message, which lets good
    // and bad changelogs share one table.
    struct Case
    {
        const char *what;
        QJsonArray changelog;
        QString result;
    };
    // Versions must rise strictly, though gaps are allowed: 0, 1, 5 passes and 1, 1 does not. The
    // message shows the new version and then the previous one, and the comparison starts from -1.
    // That is why 0 is valid as a first version while -1 fails with "-1 < -1". Replace takes over
    // file and checksum and changes the id only when a new one is given: q with new id r becomes
    // r:q2.xml:3, after which q is unknown.
    const QVector<Case> cases = {
        {"versions 0, 1, 5",
         {indexVersion(0, {indexChange("add", "a")}), indexVersion(1, {}), indexVersion(5, {indexChange("add", "b", "g.xml")})},
         "a:f.xml:c b:g.xml:c"},
        {"a repeated version", {indexVersion(1, {}), indexVersion(1, {})},
         replayError("Versions in changelog need to be ascending and positive: 1 < 1")},
        {"a falling version", {indexVersion(3, {}), indexVersion(2, {})},
         replayError("Versions in changelog need to be ascending and positive: 2 < 3")},
        {"a negative first version", {indexVersion(-1, {})},
         replayError("Versions in changelog need to be ascending and positive: -1 < -1")},
        {"remove and replace with a new id",
         {indexVersion(1, {indexChange("add", "p", "p.xml", "1"), indexChange("add", "q", "q.xml", "2")}),
          indexVersion(2, {indexChange("remove", "p"), indexChange("replace", "q", "q2.xml", "3", "r")})},
         "r:q2.xml:3"},
        {"replace keeps the id", {indexVersion(1, {indexChange("add", "q")}), indexVersion(2, {indexChange("replace", "q", "n.xml", "9")})},
         "q:n.xml:9"},
        {"the old id is gone after a rename",
         {indexVersion(1, {indexChange("add", "q")}), indexVersion(2, {indexChange("replace", "q", "n.xml", "9", "r")}),
          indexVersion(3, {indexChange("replace", "q")})},
         replayError("replace refers to unknown preset: q")},
        {"removed twice", {indexVersion(1, {indexChange("add", "p")}), indexVersion(2, {indexChange("remove", "p")}),
                           indexVersion(3, {indexChange("remove", "p")})},
         replayError("remove refers to unknown preset: p")},
        {"an id added twice stays twice; remove takes the first",
         {indexVersion(1, {indexChange("add", "p", "1.xml"), indexChange("add", "p", "2.xml")}), indexVersion(2, {indexChange("remove", "p")})},
         "p:2.xml:c"},
        {"empty", {}, fileError("extra_preset_lib_index:changelog", "Empty changelog.")},
        {"unknown change type", {indexVersion(1, {indexChange("move", "p")})},
         "ConfigurationError: Couldn't parse \"index.json::$.changelog[0].presets[0]\": Unknown change type: move"},
        {"no checksum", {indexVersion(1, {QJsonObject{{"fnam", "f"}, {"change", "add"}, {"id", "p"}}})},
         "ConfigurationError: Couldn't parse \"index.json::$.changelog[0].presets[0].checksum\": Expected a string."},
        {"no version", {QJsonObject{{"presets", QJsonArray()}}},
         "ConfigurationError: Couldn't parse \"index.json::$.changelog[0].lib_version\": Expected an integer."},
        {"description of numbers", {QJsonObject{{"lib_version", 1}, {"presets", QJsonArray()}, {"description", QJsonArray{1}}}},
         "ConfigurationError: Couldn't parse \"index.json::$.changelog[0].description\": Expected an array of strings."},
        {"entries not objects", {1}, "ConfigurationError: Couldn't parse \"index.json::$.changelog\": Expected an array "
                                     "of objects."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(replayIndex(c.changelog), c.result) << c.what;

    // Looks at the parsed changelog itself, which the table above sees only through its outcome.
    // The second version has no description and no changes, and both are allowed.
    const Amp2GlobalPresetLib::Index index(Ost::JpObject{
        QJsonObject{{"changelog", QJsonArray{QJsonObject{{"lib_version", 4},
                                                         {"presets", QJsonArray{indexChange("add", "p", "x.xml", "s", "n")}},
                                                         {"description", QJsonArray{"first", "second"}}},
                                             indexVersion(7, {})}}},
        Ost::JsonPath("index.json")});
    // The sizes are asserted before indexing, because reading past the end of the list would stop
    // the whole test program.
    ASSERT_EQ(index.changelog.size(), 2);
    EXPECT_EQ(index.changelog[0].libVersion, 4);
    EXPECT_EQ(index.changelog[0].description, QStringList({"first", "second"}));
    EXPECT_TRUE(index.changelog[1].description.isEmpty());
    ASSERT_EQ(index.changelog[0].changes.size(), 1);
    const Amp2GlobalPresetLib::Change &first = index.changelog[0].changes[0];
    EXPECT_EQ(first.type, Amp2GlobalPresetLib::Change::Add);
    // The change keeps new_id as read even for an add, where the table's cases do not use it.
    EXPECT_EQ(first.newId, "n");
    EXPECT_EQ(first.fnam, "x.xml");
    EXPECT_EQ(index.presetFileNames(), QStringList{"x.xml"});
    // A missing changelog is an error of JSON structure and has the exception type that carries a
    // path. An empty changelog, in the table above, is instead reported under the name
    // extra_preset_lib_index:changelog.
    EXPECT_THROW(Amp2GlobalPresetLib::Index(Ost::JpObject{QJsonObject(), Ost::JsonPath("i")}),
                 Ost::ConfigurationErrorJP);
}

TEST_F(PresetLibPackageTest, PresetsAreReadBesideTheIndex)
{
    // The expected list names the presets with their directory and then the index. The order
    // counts, since the lists are compared element by element.
    struct Case
    {
        const char *what;
        QString indexFile;
        QStringList entries; // preset entries in the zip
        QStringList expected;
    };
    // Preset names in the index are resolved against the index's own directory: "a.xml" listed by
    // lib/v1/index.json is read from lib/v1/a.xml. An index at the top adds no prefix.
    const QVector<Case> cases = {
        {"index in a sub-directory", "lib/v1/index.json", {"lib/v1/a.xml", "lib/v1/b.xml"},
         {"lib/v1/a.xml", "lib/v1/b.xml", "lib/v1/index.json"}},
        {"index at the top", "index.json", {"a.xml", "b.xml"}, {"a.xml", "b.xml", "index.json"}},
    };
    // Numbers the packages, so that each case writes a file of its own: lib0.wbx, then lib1.wbx.
    int n = 0;
    for (const Case &c : cases) {
        OstTest::ZipEntries extra{{c.indexFile, indexJson({"a.xml", "b.xml"})}};
        for (const QString &entry : c.entries)
            extra.append({entry, presetXml()});
        // The model ids are deliberately mixed, to show how they end up in a set of 16-bit
        // numbers. 65537 wraps to 65537 - 65536 = 1, the second 2 merges with the first, and 1.5
        // and "x" are no whole numbers and become 0. The result is 0, 1, 2, 3.
        const QString file = writePackage(QStringLiteral("lib%1.wbx").arg(n++),
                                          withLibrary(c.indexFile, QJsonArray{1, 2, 2, 65537, 1.5, "x", 3}), extra);
        // A new library for each case, as the packages share the id acme.line.
        Tav::SpeakerLibrary library(&presetLibRepository());
        ASSERT_EQ(tryLoad(library, file), QString()) << c.what;
        const QVector<Amp2GlobalPresetLib *> libs = library.extraPresetLibs("acme.line");
        ASSERT_EQ(libs.size(), 1) << c.what;
        const Amp2GlobalPresetLib &lib = *libs[0];
        EXPECT_EQ(lib.dspTypeId, 2000);
        EXPECT_EQ(lib.modelIds, QSet<quint16>({0, 1, 2, 3})) << c.what;
        EXPECT_EQ(lib.packageFile, file);
        EXPECT_EQ(lib.indexFile, c.indexFile);
        ASSERT_EQ(lib.presets.size(), 2u) << c.what;
        EXPECT_EQ(lib.presets[0]->presetTypeId(), 6502);
        // The same list is expected from the preset library itself and from the whole package,
        // because this definition refers to no other files.
        EXPECT_EQ(lib.referencedFiles(), c.expected) << c.what;
        EXPECT_EQ(library.referencedFiles("acme.line"), c.expected) << c.what;
    }

    // A library without a repository leaves the extra preset libraries unread, even a broken one.
    Tav::SpeakerLibrary plain(nullptr);
    // The index named here is not in the package. With a repository that would fail the load, as
    // "missing index" in the next test shows, so success proves that the section was skipped.
    EXPECT_EQ(tryLoad(plain, writePackage("plain.wbx", withLibrary("missing.json"), {})), QString());
    EXPECT_TRUE(plain.extraPresetLibs("acme.line").isEmpty());
}

TEST_F(PresetLibPackageTest, FaultyLibrariesFailTheLoad)
{
    // Created before the loop, so it gathers the messages of all the cases for the counts at the
    // end.
    OstTest::LogCapture log;
    struct Case
    {
        const char *what;
        QJsonObject definition;
        OstTest::ZipEntries extra;
        QString error;
    };
    // Replaces the whole entry by one that has no dsp_type_id, since withLibrary always sets one.
    QJsonObject noType = withLibrary("i.json");
    noType["extra_preset_libs"] = QJsonArray{QJsonObject{{"model_ids", QJsonArray()}, {"index_file", "i.json"}}};
    QJsonObject idsNotArray = withLibrary("i.json");
    idsNotArray["extra_preset_libs"] =
        QJsonArray{QJsonObject{{"dsp_type_id", 1}, {"model_ids", 1}, {"index_file", "i.json"}}};
    // The two cases above the limit use (4 << 20) + 1 = 4194305 bytes, one more than allowed.
    // Their content is blanks, so the size message also shows that the limit comes before any
    // parsing. The last two cases put no index in the package at all, yet the message names the
    // key in the definition: dsp_type_id and model_ids are checked before the index is opened.
    const QVector<Case> cases = {
        {"not a preset",
         withLibrary("lib/i.json"),
         {{"lib/i.json", indexJson({"bad.xml"})}, {"lib/bad.xml", "<x/>"}},
         fileError("extra_preset_lib::preset", "lib/bad.xml could not be read")},
        {"missing preset",
         withLibrary("lib/i.json"),
         {{"lib/i.json", indexJson({"gone.xml"})}},
         fileError("extra_preset_lib::preset", "lib/gone.xml could not be read")},
        {"missing index", withLibrary("lib/i.json"), {}, fileError("lib/i.json", "cannot be opened")},
        {"index above its limit",
         withLibrary("lib/i.json"),
         {{"lib/i.json", QByteArray((4 << 20) + 1, ' ')}},
         fileError("lib/i.json", "holds more than 4194304 bytes")},
        {"preset above its limit",
         withLibrary("lib/i.json"),
         {{"lib/i.json", indexJson({"big.xml"})}, {"lib/big.xml", QByteArray((4 << 20) + 1, ' ')}},
         fileError("lib/big.xml", "holds more than 4194304 bytes")},
        {"index not JSON",
         withLibrary("i.json"),
         {{"i.json", "{"}},
         fileError("::$", "Failed parsing JSON:\nunterminated object")},
        {"no dsp type", noType, {}, jpError(".extra_preset_libs[0].dsp_type_id", "Expected an integer.")},
        {"model ids not an array",
         idsNotArray,
         {},
         jpError(".extra_preset_libs[0].model_ids", "Expected an array.")},
    };
    int n = 0;
    for (const Case &c : cases) {
        Tav::SpeakerLibrary library(&presetLibRepository());
        const QString file = writePackage(QStringLiteral("bad%1.wbx").arg(n++), c.definition, c.extra);
        // A fault in an extra library fails the load of the whole package. Afterwards the package
        // must not count as loaded, and no preset library may be left behind under its id.
        EXPECT_EQ(tryLoad(library, file), c.error) << c.what;
        EXPECT_FALSE(library.packageInfo("acme.line").loaded) << c.what;
        EXPECT_TRUE(library.extraPresetLibs("acme.line").isEmpty()) << c.what;
    }
    // Counts over the whole table, not per case. The first is exact, so a new case that logs this
    // warning changes it; the second is a lower bound.
    EXPECT_EQ(log.count(QtWarningMsg, "Failed to open inputStream for reading:"), 1);
    EXPECT_GE(log.count(QtDebugMsg, "Opening"), 2);
}

TEST_F(PresetLibPackageTest, CrossoverLibraryDescriptionIsReadAsWritten)
{
    // Manufacturers, components and preset ids are deliberately unsorted, and "b" is repeated, to
    // show that order and duplicates survive. The signatures are Base64 text in which characters
    // outside the alphabet are skipped, so "A A-E*C" decodes like "AAEC".
    const QJsonObject description{
        {"ddd_signatures", QJsonArray{"AAEC", "A A-E*C", ""}},
        {"manufacturers",
         QJsonArray{QJsonObject{{"id", "m2"},
                                {"name", "Second"},
                                {"product_lines", QJsonArray{QJsonObject{
                                                      {"id", "pl"},
                                                      {"components", QJsonArray{QJsonObject{{"id", "c2"}, {"preset_ids", QJsonArray{"b", "a", "b"}}},
                                                                                QJsonObject{{"id", "c1"}, {"preset_ids", QJsonArray()}}}}}}}},
                    QJsonObject{{"id", "m1"}, {"name", "First"}, {"product_lines", QJsonArray()}}}}};
    QJsonObject definition = OstTest::minimalDefinition();
    definition["xov_preset_lib"] = description;
    // Read with or without a repository.
    Tav::SpeakerLibrary library(nullptr);
    ASSERT_EQ(tryLoad(library, writePackage("xov.wbx", definition, {})), QString());
    const std::shared_ptr<const Tav::XovPresetLibDescription> read = library.xovPresetLib("acme.line");
    // Asserted, not merely expected, because the lines below dereference the pointer.
    ASSERT_NE(read, nullptr);
    // The length is given explicitly because the first byte is zero and would otherwise end the
    // string at once. AAEC stands for the 6-bit values 0, 0, 4, 2, which make the bytes 00 01 02.
    // An empty signature stays in the list as an empty array.
    const QByteArray bytes("\x00\x01\x02", 3);
    EXPECT_EQ(read->dddSignatures, QVector<QByteArray>({bytes, bytes, QByteArray()}));
    ASSERT_EQ(read->manufacturers.size(), 2);
    EXPECT_EQ(read->manufacturers[0].id, "m2");
    EXPECT_EQ(read->manufacturers[0].name, "Second");
    EXPECT_EQ(read->manufacturers[1].id, "m1");
    EXPECT_TRUE(read->manufacturers[1].productLines.isEmpty());
    ASSERT_EQ(read->manufacturers[0].productLines.size(), 1);
    // A reference into the description, which the shared pointer above keeps alive for the rest of
    // the test.
    const Tav::XovPresetLibDescription::ProductLine &line = read->manufacturers[0].productLines[0];
    EXPECT_EQ(line.id, "pl");
    ASSERT_EQ(line.components.size(), 2);
    EXPECT_EQ(line.components[0].id, "c2");
    EXPECT_EQ(line.components[0].presetIds, QVector<QString>({"b", "a", "b"}));
    EXPECT_EQ(line.components[1].id, "c1");
    EXPECT_TRUE(line.components[1].presetIds.isEmpty());

    // A null pointer covers both an id that was never loaded and a loaded package without this
    // section. The second is checked just below.
    EXPECT_EQ(library.xovPresetLib("nobody"), nullptr);
    Tav::SpeakerLibrary without(nullptr);
    ASSERT_EQ(tryLoad(without, writePackage("plain.wbx", OstTest::minimalDefinition(), {})), QString());
    EXPECT_EQ(without.xovPresetLib("acme.line"), nullptr);
}

TEST_F(PresetLibPackageTest, CrossoverLibraryDescriptionFaults)
{
    // Several objects lack more than one key. The message then tells which key is read first, so
    // the cases also pin the order of reading.
    struct Case
    {
        const char *what;
        QJsonObject description;
        QString error; // "" when it loads
    };
    // Both lists must be present but may be empty. This is the one case that loads.
    const QJsonObject emptyLists{{"ddd_signatures", QJsonArray()}, {"manufacturers", QJsonArray()}};
    // Puts a single manufacturer beside a valid signature list, so that the reader gets as far as
    // manufacturers[0].
    const auto manufacturer = [](const QJsonObject &m) {
        return QJsonObject{{"ddd_signatures", QJsonArray()}, {"manufacturers", QJsonArray{m}}};
    };
    // Nested lists are read before the id of the object that holds them. A manufacturer with just
    // a name lacks both id and product_lines, and product_lines is reported; an empty product line
    // is reported for components, an empty component for preset_ids. Reordering those reads would
    // change these messages.
    const QVector<Case> cases = {
        {"empty lists", emptyLists, ""},
        {"no signatures", QJsonObject{{"manufacturers", QJsonArray()}},
         jpError(".xov_preset_lib.ddd_signatures", "Expected an array.")},
        {"signature a number", QJsonObject{{"ddd_signatures", QJsonArray{1}}, {"manufacturers", QJsonArray()}},
         jpError(".xov_preset_lib.ddd_signatures", "Expected an array of strings.")},
        {"no manufacturers", QJsonObject{{"ddd_signatures", QJsonArray()}},
         jpError(".xov_preset_lib.manufacturers", "Expected an array.")},
        {"product lines before the id", manufacturer(QJsonObject{{"name", "n"}}),
         jpError(".xov_preset_lib.manufacturers[0].product_lines", "Expected an array.")},
        {"no name", manufacturer(QJsonObject{{"id", "m"}, {"product_lines", QJsonArray()}}),
         jpError(".xov_preset_lib.manufacturers[0].name", "Expected a string.")},
        {"components before the line id",
         manufacturer(QJsonObject{{"id", "m"}, {"name", "n"}, {"product_lines", QJsonArray{QJsonObject()}}}),
         jpError(".xov_preset_lib.manufacturers[0].product_lines[0].components", "Expected an array.")},
        {"preset ids before the component id",
         manufacturer(QJsonObject{{"id", "m"}, {"name", "n"},
                                  {"product_lines", QJsonArray{QJsonObject{{"id", "p"},
                                                                           {"components", QJsonArray{QJsonObject()}}}}}}),
         jpError(".xov_preset_lib.manufacturers[0].product_lines[0].components[0].preset_ids", "Expected an array.")},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each round starts from a fresh minimal definition, so the section under test is the only
        // thing that differs between the packages.
        QJsonObject definition = OstTest::minimalDefinition();
        definition["xov_preset_lib"] = c.description;
        Tav::SpeakerLibrary library(nullptr);
        EXPECT_EQ(tryLoad(library, writePackage(QStringLiteral("x%1.wbx").arg(n++), definition, {})), c.error)
            << c.what;
        // Ties the two outcomes together: a description is available exactly when the load gave no
        // error, so a failed load leaves no partly read one.
        EXPECT_EQ(library.xovPresetLib("acme.line") != nullptr, c.error.isEmpty()) << c.what;
    }
}
