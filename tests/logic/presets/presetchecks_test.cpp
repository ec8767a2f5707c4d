/*
 * Tests the checks that compare a preset with its context, and the rules for identifiers and
 * device names. The preset checks return lists of reports; summary and addr bring actual and
 * expected reports into the same form, a kind with address strings, so that whole lists can be
 * compared, including their order. Presets are often filled through item()->setValue to hold
 * states that setting a value on the preset itself would not leave, because that also adapts the
 * inputs. The identifier and validator tests need no preset and are plain tables of text and
 * answer.
 */
#include "logic/presets/devicetypechecks.h"

#include "logic/presets/developerpresetrules.h"
#include "logic/presets/devicestringvalidator.h"
#include "logic/presets/logicalchannelmimedata.h"
#include "logic/presets/outputlayout.h"
#include "logic/presets/presetidentifiers.h"
#include "logic/presets/systemidvalidator.h"
#include "tests/core/device/support/logcapture.h"
#include "tests/logic/presets/presetfixture.h"

#include <QSignalSpy>

using Ost::TIAddr;
using OstTest::out;

namespace {

const TIAddr kAC{"context", "amplifier-characteristic"};
const TIAddr kAvailable{"context", "available-inputs"};

class PresetChecks : public OstTest::PresetFixture
{
};

// Keeps only the kind and the addresses of a report. The addresses stay in their order, which
// matters: the tests take the last one as the place in the preset that is at fault.
QList<QPair<int, QStringList>> summary(const QList<Ost::PresetErrorReport> &reports)
{
    QList<QPair<int, QStringList>> list;
    for (const auto &r : reports) {
        QStringList addresses;
        for (const TIAddr &a : r.addresses)
            addresses << a.toString();
        list.append({r.kind, addresses});
    }
    return list;
}

QStringList addr(std::initializer_list<TIAddr> addresses)
{
    QStringList list;
    for (const TIAddr &a : addresses)
        list << a.toString();
    return list;
}

} // namespace

TEST_F(PresetChecks, InputsAgainstOutputsAndContext)
{
    // Output types 2 and 4 need inputs 0, 1 and 4. The inputs hold 0, 0 and 3, so the second 0 is
    // a duplicate, 3 has no user, and 1 and 4 are missing. Of the output types only 4 is not among
    // the offered ones.
    const auto preset = makePreset(6500, 2);
    preset->setValue(out(0, "inputtype"), 2);
    preset->setValue(out(1, "inputtype"), 4);
    // Inputs as a stored preset may hold them: 0, 0, 3.
    preset->setChildCount(TIAddr{"device"}, "input", 3);
    // Written through the items, since the preset would otherwise not keep a duplicate type.
    for (const auto &[j, t] : {std::pair{0, 0}, {1, 0}, {2, 3}})
        preset->item(TIAddr{"device", "input", j, "inputtype"})->setValue(t);
    context->setAvailableInputs({Ost::Inputtype::UserSum, Ost::Inputtype::Analog1});

    // The list is compared as a whole, so the order is part of the check: outputs against the
    // context, then the inputs present, then the missing types.
    EXPECT_EQ(summary(Tav::checkInputsAvailable(*preset)),
              (QList<QPair<int, QStringList>>{
                  {1, addr({kAvailable, out(1, "inputtype")})},
                  {1, addr({TIAddr{"device", "input", 1}})},
                  {1, addr({TIAddr{"device", "input", 2, "inputtype"}})},
                  {1, addr({out(0, "inputtype")})}, // 1 is missing; output 0 (UserSum) can serve it
                  {1, addr({out(1, "inputtype")})}, // 4 is missing
              }));

    // A missing type that no output is compatible with is reported one past the last output.
    const auto other = makePreset(6500, 1);
    other->setValue(out(0, "inputtype"), 5);
    // Output type 5 brought inputs 3 and 4. Overwriting the second with 7 leaves 4 missing and 7
    // unused; the missing 4 is reported at output 0, whose type 5 can serve it.
    other->item(TIAddr{"device", "input", 1, "inputtype"})->setValue(7);
    context->setAvailableInputs({Ost::Inputtype::AnalogSum});
    const auto reports = summary(Tav::checkInputsAvailable(*other));
    EXPECT_TRUE(reports.contains({1, addr({out(0, "inputtype")})}));
    EXPECT_TRUE(reports.contains({1, addr({TIAddr{"device", "input", 1, "inputtype"}})}));
    // Type 2 splits into 0 and 1, 4 stands for itself, and 16 needs no input.
    EXPECT_EQ(Tav::neededInputTypes({2, 4, 16}), (QSet<int>{0, 1, 4}));
}

TEST_F(PresetChecks, DeviceTypeMismatchAndNoCharacteristic)
{
    const auto preset = makePreset(6500);
    // Without a characteristic in the context there is nothing to compare with, so the result is
    // empty. A plain number at that address counts the same.
    EXPECT_TRUE(Tav::checkPresetForDeviceType(*preset).isEmpty());
    context->values.insert(kAC, 22.88); // as a global context answers
    EXPECT_TRUE(Tav::checkPresetForDeviceType(*preset).isEmpty());

    const Ost::AmplifierCharacteristic other{134, 0};
    context->setCharacteristic(&other);
    // Has to exist before the check runs, or the message would not be captured. The log writes the
    // device type in hex: 134 is 0x86.
    OstTest::LogCapture log;
    EXPECT_EQ(summary(Tav::checkPresetForDeviceType(*preset)),
              (QList<QPair<int, QStringList>>{{2, addr({kAC, TIAddr{"device"}})}}));
    EXPECT_EQ(log.matching("Unexpected preset type PTI"),
              QStringList{"Unexpected preset type PTI PTI6500 for DTI 0x86"});
}

TEST_F(PresetChecks, OutputsAgainstTheCharacteristic)
{
    const Ost::AmplifierCharacteristic c{155, 0};
    ASSERT_FALSE(c.isUnknown());
    context->setCharacteristic(&c);
    const int d = c.dacOutCount();
    // The last part changes outputs 0 and 1 separately, so the characteristic must have at least
    // two.
    ASSERT_GE(d, 2);

    // More physical outputs than DAC outputs: the count is reported and nothing per output.
    const auto many = makePreset(6500, d + 1);
    auto reports = Tav::checkPresetForDeviceType(*many);
    ASSERT_FALSE(reports.isEmpty());
    // The report on the count names the output list and comes last. The loop after it makes sure
    // that no report points at an impedance, as the comparison per output is left out once the
    // counts do not fit.
    EXPECT_EQ(summary({reports.last()}),
              (QList<QPair<int, QStringList>>{{2, addr({kAC, out(0, "x").parent()})}}));
    for (const auto &r : reports)
        EXPECT_NE(r.addresses.last().last().tag, QStringLiteral("impedance"));

    // Matching outputs set from the characteristic give no output report; a changed extgain does.
    const auto preset = makePreset(6500, d);
    // Each output gets exactly what the characteristic gives for it. maxw is read from the load
    // table at the same impedance that was just set, so the two values agree.
    for (int i = 0; i < d; ++i) {
        preset->item(out(i, "impedance"))->setValue(c.dacOutValue(i));
        preset->item(out(i, "maxw"))->setValue(c.interpolateLoadTable(i, c.dacOutValue(i)));
        preset->item(out(i, "extgain"))->setValue(c.dacOutSecondValue(i));
        preset->item(out(i, "maxv"))->setValue(c.dacOutVoltage(i));
    }
    // Other reports, such as one about the device type, may be in the list too; only those whose
    // last address lies below an output are kept. The lambda refers to the preset, so the later
    // call sees the changed values.
    auto outputReports = [&] {
        QList<QPair<int, QStringList>> list;
        for (const auto &r : summary(Tav::checkPresetForDeviceType(*preset))) {
            if (r.second.last().startsWith(QLatin1String("/device[0]/output[")))
                list.append(r);
        }
        return list;
    };
    EXPECT_TRUE(outputReports().isEmpty());
    // 3 dB more gain on one output and half the impedance on the other. Each must be found at its
    // own item; further reports caused by the same change are allowed.
    preset->item(out(1, "extgain"))->setValue(c.dacOutSecondValue(1) + 3.0);
    preset->item(out(0, "impedance"))->setValue(c.dacOutValue(0) / 2.0);
    const auto found = outputReports();
    EXPECT_TRUE(found.contains({1, addr({kAC, out(1, "extgain")})}));
    EXPECT_TRUE(found.contains({1, addr({kAC, out(0, "impedance")})}));
}

TEST(SystemIds, Answers)
{
    const QString sixteen(16, QLatin1Char('a'));
    // Answer 0 is a complete identifier, 1 one that more typing could complete, and 2 a wrong one.
    // "line" lacks its second part for kind 0 and gives 1, but is whole for kind 3-like single
    // names such as "preset". For kind 3, "preset.v" still waits for a digit, "preset.v12" is
    // complete, and a third digit is wrong.
    const struct
    {
        QString text;
        QList<int> kinds;
        int answer;
    } cases[] = {
        {"line.a", {0}, 0},         {"line", {0}, 1},          {"", {0, 1, 2, 3}, 1},
        {"a..b", {0, 1, 3}, 1},     {"a..b", {2}, 2},          {"a b", {0, 1, 2, 3}, 2},
        {sixteen, {0, 1, 2, 3}, 2}, {"comp.x", {2}, 2},        {"preset.v", {3}, 1},
        {"preset.v12", {3}, 0},     {"preset.v123", {3}, 2},   {"a.b.c", {3}, 2},
        {"preset", {3}, 0},         {"abcdefghij.x", {0}, 2},  {"abcdefghij.x", {1}, 0},
        {"spk.x1", {3}, 2},         {"abcdefghij.v1", {3}, 2}, {"abcdefghijk", {2}, 0},
        {"abc.", {0}, 1},           {"abc", {2}, 0},
    };
    for (const auto &c : cases)
        for (int kind : c.kinds)
            EXPECT_EQ(Tav::checkSystemId(c.text, kind), c.answer) << c.text.toStdString() << " kind " << kind;
}

TEST(Validators, DeviceStringsAndSystemIds)
{
    // Takes the text by value because validate wants a modifiable string. The cursor position is
    // required but not looked at.
    auto state = [](const QValidator &v, QString text) {
        int pos = 0;
        return v.validate(text, pos);
    };
    Tav::DeviceStringValidator validator;
    // One accented Latin-1 letter and 21 others make 22 characters, the longest text accepted
    // before a device type is set; one more is refused.
    const QString latin22 = QString::fromLatin1("\xe9") + QString(21, QLatin1Char('b'));
    EXPECT_EQ(state(validator, latin22), QValidator::Acceptable);
    EXPECT_NE(state(validator, latin22 + "b"), QValidator::Acceptable);
    EXPECT_NE(state(validator, " a"), QValidator::Acceptable);
    EXPECT_EQ(state(validator, "a"), QValidator::Acceptable);

    QSignalSpy changed(&validator, &QValidator::changed);
    // The device type changes the rules: 31 characters now pass, while the accented letter that
    // passed before does not.
    validator.setDeviceType(Ost::DeviceModelKey(Ost::VendorId(4), 176, {1}), 0);
    EXPECT_EQ(state(validator, QString(31, QLatin1Char('c'))), QValidator::Acceptable);
    EXPECT_NE(state(validator, QString::fromLatin1("ab\xe9")), QValidator::Acceptable);
    EXPECT_NE(state(validator, "c "), QValidator::Acceptable);
    validator.setDeviceType(Ost::DeviceModelKey(Ost::VendorId(4), 176, {1}), 1);
    EXPECT_NE(state(validator, "a*b"), QValidator::Acceptable);
    EXPECT_EQ(state(validator, "a b"), QValidator::Acceptable);
    validator.setDeviceType(Ost::DeviceModelKey(Ost::VendorId(4), 176, {1}), 1);
    // Three calls of setDeviceType give three signals, although the third repeats the arguments of
    // the second. The signal tells that the rules were set, not that they differ.
    EXPECT_EQ(changed.count(), 3);

    const struct
    {
        int kind;
        QString text;
        QValidator::State state;
    } ids[] = {
        {0, "abc", QValidator::Intermediate},   {0, "abc.def", QValidator::Acceptable},
        {0, "abc.", QValidator::Intermediate},  {0, "abc def", QValidator::Invalid},
        {2, "abc", QValidator::Acceptable},     {2, "abc.def", QValidator::Invalid},
        {3, "spk.v", QValidator::Intermediate}, {3, "spk.v12", QValidator::Acceptable},
    };
    for (const auto &i : ids)
        EXPECT_EQ(state(Tav::SystemIdValidator(i.kind), i.text), i.state)
            << i.kind << " " << i.text.toStdString();
}

TEST_F(PresetChecks, ChannelMimeDataKeepsItsOwnCopy)
{
    const auto preset = makePreset(6500, 2);
    preset->setValue(out(1, "gain"), -3.0);
    // Built between the two writes to gain, so a copy still reads -3 while a mere reference to the
    // source would read -6.
    const Tav::LogicalChannelMimeData data(*preset, Tav::outputAddress(1));
    preset->setValue(out(1, "gain"), -6.0);
    EXPECT_EQ(data.preset().value(out(1, "gain")).toDouble(), -3.0);
    EXPECT_EQ(data.channel(), Tav::outputAddress(1));
    EXPECT_NE(&data.preset(), preset.get());
}
