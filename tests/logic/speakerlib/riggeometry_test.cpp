/*
 * Compares the geometry of a chain of hung or stacked parts with a numpy oracle, and checks how
 * splay options become joint angles. The fixture loads the rig library, context() and
 * rigGeometry() turn a list of parts and angles into a rig, and rigJson() hands that same rig to
 * Python, so both sides start from the same numbers. With pin points in use, the angle table puts
 * the frame's tilt in front of the joint angles. Options that do not fit the choices have to throw
 * rather than give angles.
 */
#include "logic/speakerlib/riggeometry.h"

#include "tests/logic/speakerlib/rigfixture.h"
#include "tests/logic/speakerlib/rigoracle.h"

#include <stdexcept>

using Tav::RigGeometry;
using Tav::SplayAngleTable;

namespace {

// Fills slots from the front and leaves 255, the mark of a free slot, in the rest: bytes({2, 0})
// is 2, 0, 255 and so on. The list must fit into the option's array.
SplayingOption bytes(std::initializer_list<int> used)
{
    SplayingOption o;
    o.fill(255);
    std::size_t i = 0;
    for (int v : used)
        o[i++] = quint8(v);
    return o;
}

// A frame alone: weight w at its origin, one pin point.
SplayAngleTable hangingFrame(const Tav::Vec3 &pin, double weight = 5.0)
{
    // The table's choices stay empty, so anglesForOption() gives the tilt alone and the expected
    // vectors hold a single value.
    SplayAngleTable table;
    table.usePinPoints = true;
    table.geometry.topFrame.pinPoints = {pin};
    Tav::MechanicsDescription m;
    m.partId = "f";
    m.weight = weight;
    table.geometry.parts = {{m, 0.0}};
    return table;
}

class RigGeometryTest : public OstTest::RigTest
{
protected:
    void SetUp() override
    {
        RigTest::SetUp();
        ASSERT_EQ(loadRigs(), QString());
    }
};

} // namespace

TEST_F(RigGeometryTest, PlacementsAndCentreOfGravityFollowTheOracle)
{
    const struct
    {
        // The angle at index i belongs to part i. The oracle carries it on in a running sum, so it
        // also turns the parts that follow.
        QStringList parts;
        QVector<double> angles;
    } rigs[] = {
        {{"fly", "top", "top", "bot"}, {-3.0, 2.0, 4.0, 3.0}},  // hung
        {{"stack", "top", "top", "bot"}, {1.5, 5.0, 2.0, 1.0}}, // stacked: −Z, ground positions, turned parts
        {{"top", "bot"}, {7.0, -2.0}},                          // no frame: a hung array without frame
    };
    for (const auto &r : rigs) {
        const Tav::SystemCalcContext ctx = context("line", r.parts, r.angles);
        const RigGeometry rig = Tav::rigGeometry(ctx);
        const QJsonObject expected = OstTest::rigOracle(OstTest::rigJson(rig));
        const QVector<Ost::Placement> placements = rig.placements();
        const QJsonArray want = expected["placements"].toArray();
        ASSERT_EQ(placements.size(), want.size());
        for (int i = 0; i < placements.size(); ++i)
            OstTest::expectPlacement(placements[i], want[i].toObject(),
                                     r.parts.join(",").toStdString() + " part " + std::to_string(i));
        for (const char *key : {"cog0", "cog1"}) {
            // The digit in the key is the first part counted: "cog1" gives 1 and leaves out part
            // 0, the frame in the first two rigs.
            const QVector3D c = rig.centreOfGravity(placements, key[3] - '0');
            const QJsonArray e = expected[key].toArray();
            // float32 sums in the same order: equal to float32 rounding of the last operation.
            EXPECT_NEAR(c.x(), e[0].toDouble(), 1e-6) << key;
            EXPECT_NEAR(c.y(), e[1].toDouble(), 1e-6) << key;
            EXPECT_NEAR(c.z(), e[2].toDouble(), 1e-6) << key;
        }
    }
    const RigGeometry stacked = Tav::rigGeometry(context("line", {"stack", "top"}));
    EXPECT_TRUE(stacked.isStacked);
    // Leaving out both parts leaves no weight to divide by, so the result is the origin, as for
    // the empty rig below.
    EXPECT_EQ(stacked.centreOfGravity(stacked.placements(), 2), QVector3D(0, 0, 0));
    EXPECT_EQ(RigGeometry().centreOfGravity({}, 0), QVector3D(0, 0, 0));
}

TEST_F(RigGeometryTest, OptionsTurnIntoAngles)
{
    Tav::SystemCalcContext ctx = context("line", {"fly", "top", "top", "bot"});
    SplayAngleTable table = ctx.jointAngleChoices();
    table.choices = {{-2, 0, 2}, {5}, {1, 3}};
    // A joint with a single choice takes no byte: 2 picks 2 from {-2, 0, 2}, the 5 is used as it
    // is, and 0 picks 1 from {1, 3}.
    EXPECT_EQ(table.anglesForOption(bytes({2, 0})), (std::vector<double>{2, 5, 1}));

    ctx.setUsePinPoints(true);
    table = ctx.jointAngleChoices();
    table.choices = {{-2, 0, 2}, {5}, {1, 3}};
    // The first byte now picks the pin point, here pinPoints[1], and the joints use the bytes
    // after it.
    const std::vector<double> angles = table.anglesForOption(bytes({1, 2, 0}));
    ASSERT_EQ(angles.size(), 4u);
    EXPECT_EQ(std::vector<double>(angles.begin() + 1, angles.end()), (std::vector<double>{2, 5, 1}));
    QJsonObject input = OstTest::rigJson(Tav::rigGeometry(ctx));
    input["pin"] = OstTest::vecJson(table.geometry.topFrame.pinPoints[1]);
    // The frame's angle goes in as 0, because the tilt is measured on the untilted rig.
    input["angles"] = QJsonArray{0.0, 2.0, 5.0, 1.0};
    const double tilt = OstTest::rigOracle(input)["tilt"].toDouble();
    EXPECT_NEAR(angles[0], tilt, 1e-9);
    // Makes sure the comparison above is not one of two values near zero.
    EXPECT_GT(std::abs(tilt), 1.0);
    // The table's rig keeps the option's angles, the frame untilted; a second call gives the same.
    EXPECT_EQ(table.geometry.parts[2].angle, 5.0);
    EXPECT_EQ(table.geometry.parts[0].angle, 0.0);
    EXPECT_EQ(table.anglesForOption(bytes({1, 2, 0})), angles);

    // Straight below the pin point: no tilt; forward of it as far as above: −45.
    EXPECT_EQ(hangingFrame({0.0, 0.0, 1.0}).anglesForOption(bytes({0})), std::vector<double>{0.0});
    // The centre of gravity is the origin, so this is atan2(-1, 1), which is -45 degrees.
    EXPECT_NEAR(hangingFrame({1.0, 0.0, 1.0}).anglesForOption(bytes({0}))[0], -45.0, 1e-12);
    EXPECT_NEAR(hangingFrame({-1.0, 0.0, 1.0}).anglesForOption(bytes({0}))[0], 45.0, 1e-12);

    OstTest::LogCapture log;
    EXPECT_EQ(hangingFrame({1.0, 0.0, 1.0}, 0.0).anglesForOption(bytes({0})), std::vector<double>{0.0});
    EXPECT_EQ(log.count(QtWarningMsg, "Rig without weight: no hanging tilt"), 1);
    SplayAngleTable weightless = hangingFrame({1.0, 0.0, 1.0}, 0.0);
    EXPECT_EQ(weightless.geometry.centreOfGravity(weightless.geometry.placements(), 0), QVector3D(0, 0, 0));
}

TEST_F(RigGeometryTest, OptionsFromElsewhereAreChecked)
{
    SplayAngleTable nine;
    // The option has eight slots, so a ninth joint with a real choice finds no byte; with eight
    // joints the last slot is just used.
    nine.choices = QVector<QVector<double>>(9, {0.0, 1.0});
    SplayingOption full;
    full.fill(0);
    EXPECT_THROW(nine.anglesForOption(full), std::out_of_range);
    nine.choices.removeLast();
    EXPECT_EQ(nine.anglesForOption(full), std::vector<double>(8, 0.0));

    SplayAngleTable three;
    three.choices = {{-2, 0, 2}};
    EXPECT_THROW(three.anglesForOption(bytes({3})), std::out_of_range);
    EXPECT_THROW(three.anglesForOption(bytes({})), std::out_of_range); // a free slot is no choice
    EXPECT_EQ(three.anglesForOption(bytes({2})), std::vector<double>{2});

    SplayAngleTable pins = hangingFrame({0.0, 0.0, 1.0});
    EXPECT_THROW(pins.anglesForOption(bytes({1})), std::out_of_range);
}
