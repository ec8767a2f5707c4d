/*
 * Checks how cabinet drawings, mounting parts and flying frames are built from definition JSON and
 * a zip package, and which message is raised when a key or file does not fit. The fixture writes a
 * package with pictures before each test; its helpers lay the keys under test over a valid default
 * object and construct the description from it. The error helpers turn a thrown exception into its
 * text, so a table of cases can be compared as strings, with an empty string for success.
 * Connections are also queried against a speaker system whose component list and loaded library
 * decide which linked parts count.
 */
#include "logic/speakerlib/geomjsonrenderer.h"
#include "logic/speakerlib/speakerdescriptions.h"
#include "logic/speakerlib/zipentry.h"

#include "tests/logic/speakerlib/libraryfixture.h"

using OstTest::fileError;
using OstTest::ZipEntries;
using Tav::FrameDescription;
using Tav::MechanicsDescription;

namespace {

// Parsing happens inside the try as well, so text that is not a JSON object at all is reported the
// same way as a drawing with a bad key.
QString cabinetError(const QByteArray &json)
{
    try {
        Tav::GeomJsonRenderer renderer(Ost::parseJsonObject(json, "cab.json"));
        return QString();
    } catch (const Ost::Exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// The path begins with its own dot: ".edges[0]" gives cab.json::$.edges[0] inside the quoted name
// of the message.
QString cabError(const QString &path, const QString &detail)
{
    return fileError("cab.json::$" + path, detail);
}

// Each test gets a fresh fixture, so a test may append entries to the package without changing
// what the next one reads.
class MechanicsTest : public OstTest::LibraryTest
{
protected:
    void SetUp() override
    {
        // pic.png is a real picture of 2 by 2 pixels, while nopng.png exists but cannot be
        // decoded. Together they separate an undecodable entry from a missing one.
        LibraryTest::SetUp();
        package = writePackage("p.wbx", {},
                               {{"pic.png", OstTest::pngBytes(2, 2)}, {"nopng.png", QByteArray("no picture here")}});
    }

    // Keys given by the caller replace the defaults of the part object, so a case states just what
    // differs. The JsonPath root is what makes later messages begin with speaker_library::$.
    static Ost::JpObject object(const QJsonObject &keys)
    {
        QJsonObject part = OstTest::partObject("acme.top");
        for (auto it = keys.begin(); it != keys.end(); ++it)
            part[it.key()] = it.value();
        return {part, Ost::JsonPath("speaker_library")};
    }

    // The line id passed here is what "~" stands for in links: "~.low" is later looked up as
    // "acme.line.low". The fixture's package supplies the drawing and picture entries.
    MechanicsDescription mechanics(const QJsonObject &keys)
    {
        return MechanicsDescription(object(keys), "acme.line", "acme.top", package);
    }

    // The built description is dropped, as the interest lies in whether construction throws. An
    // empty result means that it did not.
    QString mechanicsError(const QJsonObject &keys)
    {
        try {
            mechanics(keys);
            return QString();
        } catch (const Ost::Exception &e) {
            return QString::fromUtf8(e.what());
        }
    }

    // A frame needs a category and a pin point array besides the part's own keys. Both get valid
    // values here first, so that a case can override one of them and meet no other error.
    FrameDescription frame(const QJsonObject &keys, const QString &id = "acme.frame")
    {
        QJsonObject all{{"frame_category", 2}, {"pin_points", QJsonArray()}};
        for (auto it = keys.begin(); it != keys.end(); ++it)
            all[it.key()] = it.value();
        return FrameDescription(object(all), "acme.line", id, package);
    }

    // Path of the zip written in SetUp, from which the descriptions read their drawing and
    // picture.
    QString package;
};

// The default link has two angles. A case that adds allowed_angle_names therefore needs two names
// unless it also replaces the angles.
QJsonObject link(const QString &to, const QJsonObject &keys = {})
{
    QJsonObject l{{"to", to}, {"allowed_angles", QJsonArray{0.0, 5.0}}};
    for (auto it = keys.begin(); it != keys.end(); ++it)
        l[it.key()] = it.value();
    return l;
}

} // namespace

TEST(CabinetGeometry, VersionsEdgesAndPoints)
{
    // Each case leaves one thing wrong, and the message shows how deep the reader got: .edges[0]
    // is a wrong number of points in an edge, .edges[0][1] a wrong number of coordinates in its
    // second point. An empty edge list is accepted.
    const struct
    {
        QByteArray json;
        QString error;
    } cases[] = {
        {R"({"format_version": 2, "edges": []})", cabError(".format_version", "Unsupported version: 2")},
        {R"({"edges": []})", cabError(".format_version", "Expected an integer.")},
        {R"({"format_version": 1})", cabError(".edges", "Expected an array.")},
        {R"({"format_version": 1, "edges": [1]})", cabError(".edges", "Expected an array of arrays.")},
        {R"({"format_version": 1, "edges": [[[0,0,0],[1,1,1],[2,2,2]]]})",
         cabError(".edges[0]", "edge has 3 elements (needs 2)")},
        {R"({"format_version": 1, "edges": [[[0,0,0],[1,1]]]})",
         cabError(".edges[0][1]", "Expecting an array with 3 coordinates.")},
        {R"({"format_version": 1, "edges": []})", ""},
        {"[]", fileError("::$", "File is not a JSON object.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cabinetError(c.json), c.error) << c.json.toStdString();

    // A coordinate that is not a number reads as 0 and raises no error, so [0.1, 0, "x"] becomes
    // (0.1, 0, 0). The count of coordinates is strict, their type is not.
    const Tav::GeomJsonRenderer renderer(Ost::parseJsonObject(
        R"({"format_version": 1, "edges": [[[0.1, 0, "x"], [1, 2, 3]], [[0,0,0],[0,0,1]]]})", "cab.json"));
    // Stops the test here on a wrong size, since the lines below index into the list.
    ASSERT_EQ(renderer.edges().size(), 2);
    EXPECT_EQ(renderer.edges()[0][0], (Tav::GeomJsonRenderer::Point{0.1f, 0.0f, 0.0f}));
    EXPECT_EQ(renderer.edges()[0][1], (Tav::GeomJsonRenderer::Point{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(renderer.edges()[1][1], (Tav::GeomJsonRenderer::Point{0.0f, 0.0f, 1.0f}));
}

TEST_F(MechanicsTest, DefaultsAndRequiredKeys)
{
    // With no keys added, the values come from the fixture's part object or from the description's
    // defaults. An absent picture leaves a null image and adds nothing to the referenced files.
    const MechanicsDescription plain = mechanics({});
    EXPECT_EQ(plain.partId, "acme.top");
    EXPECT_EQ(plain.name, "acme.top");
    EXPECT_EQ(plain.weight, 12.5);
    EXPECT_TRUE(plain.isTurnedOnGround);
    EXPECT_FALSE(plain.isHiddenInPartsList);
    ASSERT_NE(plain.cabinetGeometry, nullptr);
    EXPECT_EQ(plain.cabinetGeometry->edges().size(), 1);
    EXPECT_TRUE(plain.pictureImage.isNull());
    EXPECT_EQ(plain.nextPivot, (Tav::Vec3{0.0, 0.0, -0.3}));
    EXPECT_TRUE(plain.connections.isEmpty());
    EXPECT_EQ(plain.referencedFiles(), QStringList{"cab.json"});

    // Optional keys of the wrong type or length fall back to their defaults instead of failing:
    // "no" is not a boolean, so the part stays turned on ground, and a centre of gravity with two
    // coordinates becomes the zero vector. Well-formed values beside them are still taken.
    const MechanicsDescription m = mechanics({{"is_turned_on_ground", "no"},
                                              {"is_hidden_in_parts_list", true},
                                              {"gravity_centre", QJsonArray{1.0, 2.0}},
                                              {"ground_position", QJsonArray{1.0, 2.0, 3.0}},
                                              {"move", "x"},
                                              {"rotate", QJsonArray{10.0, 20.0, 30.0}},
                                              {"connections", "none"}});
    EXPECT_TRUE(m.isTurnedOnGround);
    EXPECT_TRUE(m.isHiddenInPartsList);
    EXPECT_EQ(m.gravityCentre, (Tav::Vec3{0.0, 0.0, 0.0}));
    EXPECT_EQ(m.groundPosition, (Tav::Vec3{1.0, 2.0, 3.0}));
    EXPECT_EQ(m.move, (Tav::Vec3{0.0, 0.0, 0.0}));
    EXPECT_EQ(m.rotate, (Tav::Vec3{10.0, 20.0, 30.0}));
    EXPECT_TRUE(m.connections.isEmpty());

    // These keys are strict, unlike the optional ones above: next_pivot with two coordinates
    // throws, where gravity_centre fell back to zero. A drawing that is not JSON is reported under
    // "::$", without the entry's name.
    const QString path = "speaker_library::$";
    const struct
    {
        QJsonObject keys;
        QString error;
    } cases[] = {
        {{{"next_pivot", QJsonArray{1.0, 2.0}}}, fileError(path + ".next_pivot", "Expecting an array with 3 coordinates.")},
        {{{"next_pivot", 1.0}}, fileError(path + ".next_pivot", "Expected an array.")},
        {{{"name", 3}}, fileError(path + ".name", "Expected a string.")},
        {{{"weight", "heavy"}}, fileError(path + ".weight", "Expected a number.")},
        {{{"cabinet", "missing.json"}}, fileError("missing.json", "cannot be opened")},
        {{{"cabinet", "pic.png"}}, fileError("::$", "Failed parsing JSON:\n")},
        {{{"picture", "missing.png"}}, fileError("missing.png", "cannot be opened")},
        {{{"connections", QJsonArray{1}}}, fileError(path + ".connections", "Expected an array of objects.")},
    };
    // Compared by prefix because the JSON parser's own text follows the newline after "Failed
    // parsing JSON:".
    for (const auto &c : cases)
        EXPECT_TRUE(mechanicsError(c.keys).startsWith(c.error)) << mechanicsError(c.keys).toStdString();
}

// A cabinet drawing or picture above its limit is refused unread, under its name.
TEST_F(MechanicsTest, CabinetFilesAboveTheirLimitAreRefused)
{
    // One byte above the limit of 8388608 is the smallest size that must be refused. Zero bytes
    // are no JSON, so getting the size message also shows that the limit is applied before
    // parsing. mdAdd keeps the entries already in the package, among them the default drawing.
    OstTest::writeZeroZip(package, "big.json", Tav::maxCabinetEntryBytes + 1, QuaZip::mdAdd);
    OstTest::writeZeroZip(package, "big.png", Tav::maxCabinetEntryBytes + 1, QuaZip::mdAdd);
    EXPECT_EQ(mechanicsError({{"cabinet", "big.json"}}),
              fileError("big.json", "holds more than 8388608 bytes"));
    EXPECT_EQ(mechanicsError({{"picture", "big.png"}}),
              fileError("big.png", "holds more than 8388608 bytes"));
}

TEST_F(MechanicsTest, PicturesDecodeOrStayNull)
{
    // An entry that exists but does not decode gives a null image without an exception, whereas a
    // missing entry throws, as the cases in DefaultsAndRequiredKeys show.
    const MechanicsDescription png = mechanics({{"picture", "pic.png"}});
    EXPECT_EQ(png.pictureImage.size(), QSize(2, 2));
    EXPECT_EQ(png.referencedFiles(), (QStringList{"cab.json", "pic.png"}));
    const MechanicsDescription notPng = mechanics({{"picture", "nopng.png"}});
    EXPECT_TRUE(notPng.pictureImage.isNull());
}

TEST_F(MechanicsTest, LinksTheirLimitsNamesAndConfigurations)
{
    // Five links go in and four remain. The two to acme.mid share target and restriction, so the
    // later one with angle 2.0 replaces the earlier, while the two to ~.low are both kept because
    // one is restricted to a frame.
    const MechanicsDescription m = mechanics(
        {{"connections",
          QJsonArray{link("~.low", {{"load_limit", 0.0}, {"shift", QJsonArray{0.0, 0.0, -0.1}}}),
                     link("~.low", {{"restrict_to_configuration", "~.frame"},
                                    {"load_limit", 0.5},
                                    {"allowed_angle_names", QJsonArray{"0°", "5°"}},
                                    {"rear_anchor", QJsonArray{1.0, 0.0, 0.0}}}),
                     link("acme.elsewhere"), link("acme.mid", {{"allowed_angles", QJsonArray{1.0}}}),
                     link("acme.mid", {{"allowed_angles", QJsonArray{2.0}}})}}});
    ASSERT_EQ(m.connections.size(), 4);
    // A restriction is matched against the frame's part id, so setting that id is enough here.
    // "~.frame" has been expanded to acme.line.frame, which the first frame carries and the second
    // does not.
    FrameDescription named;
    named.mechanics.partId = "acme.line.frame";
    FrameDescription other;
    other.mechanics.partId = "acme.other";

    // For the matching frame the restricted link wins over the open one with the same target,
    // although the open one comes first in the list.
    const MechanicsDescription::Connection restricted = m.connection("acme.line.low", named);
    EXPECT_EQ(restricted.restrictToConfiguration, "acme.line.frame");
    EXPECT_EQ(restricted.loadLimit, 0.5);
    EXPECT_EQ(restricted.allowedAngleNames, (QStringList{"0°", "5°"}));
    EXPECT_EQ(restricted.rearAnchor, (Tav::Vec3{1.0, 0.0, 0.0}));
    // For another frame the open link is chosen. Its load_limit of 0.0 means no limit and is held
    // as an empty optional, not as zero.
    const MechanicsDescription::Connection open = m.connection("acme.line.low", other);
    EXPECT_EQ(open.restrictToConfiguration, "");
    EXPECT_FALSE(open.loadLimit.has_value());
    EXPECT_TRUE(open.allowedAngleNames.isEmpty());
    // The link's shift is added to the part's next pivot: -0.3 + -0.1 = -0.4 for the open link.
    // The restricted link has no shift, so its pivot stays at -0.3.
    EXPECT_EQ(m.connectionPivot("acme.line.low", other), (Tav::Vec3{0.0, 0.0, -0.4}));
    EXPECT_EQ(m.connectionPivot("acme.line.low", named), (Tav::Vec3{0.0, 0.0, -0.3}));
    EXPECT_EQ(m.connection("acme.mid", other).allowedAngles, QVector<double>{2.0});
    EXPECT_FALSE(m.connection("acme.line.low", other).loadLimit.has_value());
    // An unknown target yields an empty connection rather than an error, so callers cannot tell
    // from an exception that no link exists.
    EXPECT_TRUE(m.connection("acme.nothing", other).allowedAngles.isEmpty());
    EXPECT_FALSE(m.connection("acme.nothing", other).loadLimit.has_value());

    // The system counts only the components its library defines.
    const QJsonObject piston{{"type", "single_radiator"}, {"element", OstTest::pistonElement()}};
    // Defines low and mid but not elsewhere. That leaves acme.elsewhere listed in the system yet
    // unknown to the library.
    ASSERT_EQ(load(writePackage("parts.wbx", {{"speaker_components",
                                              QJsonArray{OstTest::componentObject("~.low", piston),
                                                         OstTest::componentObject("acme.mid", piston)}}})),
              QString());
    Tav::SpeakerSystemDescription system;
    system.library = &library;
    system.m_componentIds = QStringList{"acme.line.low", "acme.mid", "acme.elsewhere"};
    // The system holds a pointer to the library and looks parts up at the time of the call. With
    // the library cleared nothing counts, and loading the same package again brings the parts back
    // without touching the system.
    library.clear();
    EXPECT_TRUE(m.connectedPartIds(system, named).isEmpty());
    ASSERT_EQ(load(path("parts.wbx")), QString());
    // The result has one entry per usable link, not per part: low appears twice for the matching
    // frame, through its open and its restricted link. For the other frame the restricted link
    // drops out and low appears once.
    EXPECT_EQ(m.connectedPartIds(system, named), (QStringList{"acme.line.low", "acme.line.low", "acme.mid"}));
    EXPECT_EQ(m.connectedPartIds(system, other), (QStringList{"acme.line.low", "acme.mid"}));
    // A link to a part the system lacks is still found by id.
    EXPECT_EQ(m.connection("acme.elsewhere", other).to, "acme.elsewhere");

    // Each case holds a single link, hence the index 0. The mismatch of three angles with two
    // names is reported under the bare key name, while errors of type carry the full path.
    const QString path = "speaker_library::$.connections[0]";
    const struct
    {
        QJsonObject link;
        QString error;
    } cases[] = {
        {link("a", {{"allowed_angles", QJsonArray{0.0, 5.0, 10.0}}, {"allowed_angle_names", QJsonArray{"a", "b"}}}),
         fileError("allowed_angle_names", "Size needs to match allowed_angles")},
        {link("a", {{"allowed_angle_names", "a"}}), fileError(path + ".allowed_angle_names", "Expected an array.")},
        {link("a", {{"allowed_angle_names", QJsonArray{1, 2}}}),
         fileError(path + ".allowed_angle_names", "Expected an array of strings.")},
        {link("a", {{"allowed_angles", QJsonArray{"x"}}}), fileError(path + ".allowed_angles", "Expected an array of numbers.")},
        {QJsonObject{{"to", "a"}}, fileError(path + ".allowed_angles", "Expected an array.")},
        {QJsonObject{{"allowed_angles", QJsonArray()}}, fileError(path + ".to", "Expected a string.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mechanicsError({{"connections", QJsonArray{c.link}}}), c.error);
}

TEST_F(MechanicsTest, FramesCategoriesPinPointsAndLimits)
{
    // Limit keys are kept as written: "~.top" is found under that spelling, and the expanded
    // acme.line.top finds nothing. This differs from link targets, where "~" is expanded.
    const FrameDescription f = frame({{"pin_points", QJsonArray{QJsonArray{0.0, 0.1, 0.0}, QJsonArray{0.0, 0.2, 0.0}}},
                                      {"limit", QJsonObject{{"number", QJsonObject{{"total", 12}, {"~.top", 4}}}}}});
    EXPECT_EQ(f.frameCategory, 2);
    EXPECT_EQ(f.mechanics.partId, "acme.frame");
    ASSERT_EQ(f.pinPoints.size(), 2);
    EXPECT_EQ(f.pinPoints[1], (Tav::Vec3{0.0, 0.2, 0.0}));
    EXPECT_EQ(f.limit("total"), 12);
    EXPECT_EQ(f.limit("~.top"), 4);
    EXPECT_FALSE(f.limit("acme.line.top").has_value());
    EXPECT_EQ(f.referencedFiles(), QStringList{"cab.json"});

    // A limit or number that is not an object counts as no limits. Once number is an object, its
    // values must be integers, as the last case below requires.
    EXPECT_TRUE(frame({{"limit", 5}}).limits.isEmpty());
    EXPECT_TRUE(frame({{"limit", QJsonObject{{"number", 5}}}}).limits.isEmpty());
    EXPECT_TRUE(frame({}).pinPoints.isEmpty());

    const QString path = "speaker_library::$";
    // In the case with too few coordinates the inner array is wrapped in QJsonValue, so that the
    // braces make an array within an array and not a copy of the inner one.
    const struct
    {
        QJsonObject keys;
        QString error;
    } cases[] = {
        {{{"frame_category", "a"}}, fileError(path + ".frame_category", "Expected an integer.")},
        {{{"pin_points", 1}}, fileError(path + ".pin_points", "Expected an array.")},
        {{{"pin_points", QJsonArray{1}}}, fileError(path + ".pin_points", "Expected an array of arrays.")},
        {{{"pin_points", QJsonArray{QJsonValue(QJsonArray{1.0})}}},
         fileError(path + ".pin_points[0]", "Expecting an array with 3 coordinates.")},
        {{{"limit", QJsonObject{{"number", QJsonObject{{"total", "x"}}}}}},
         fileError(path + ".limit.number.total", "Expected an integer.")},
    };
    for (const auto &c : cases) {
        // Declared outside the try so that it survives it. If no exception comes it stays empty
        // and the comparison fails, since each case expects a message.
        QString error;
        try {
            frame(c.keys);
        } catch (const Ost::Exception &e) {
            error = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(error, c.error);
    }
}
