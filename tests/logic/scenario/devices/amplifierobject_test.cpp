/*
 * Runs amplifier objects of both generations against a scenario file and an installed device
 * definition. Rows are written by SQL, a reload turns them into objects, and each object with a
 * DSP row then carries a live preset that tests edit in place. Those edits flow back to the row in
 * two steps, a timer that gathers them and a save, and are checked by reading the file with
 * sqlite3. Port and routing tests follow an output back to the inputs that feed it, through the
 * base preset for the first generation and the device's own preset for the second. Rows written
 * past a model need a reload before the objects show them.
 */
#include "core/binary/presettreeutils.h"
#include "core/preset/amplifiercharacteristic.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "core/preset/treeitem.h"
#include "logic/presets/presetutils.h"
#include "logic/scenario/devices/amplifierobject.h"
#include "logic/scenario/devices/routingmodel.h"
#include "tests/logic/scenario/amplifierfixture.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTimer>

using Ost::TIAddr;
using OstTest::LogCapture;

namespace {

using Pairs = QList<Tav::AmplifierGenericObject::InputOfOutput>;

// Builds the address of one value of one channel, counted from 0: at("output", 9, "inputtype") is
// "/device/output[9]/inputtype", the form in which the warnings quote it.
TIAddr at(const char *channel, int n, const char *tag)
{
    return TIAddr{"device", TIAddr::Part(channel), n, tag};
}

// Inputs Aes1, Analog1, Analog2; output 1 takes AnalogSum, output 2 Aes1; hardware output 2 plays output 1,
// 3 nothing, 4 output 2.
void shapeBase(Ost::DPreset &base, int)
{
    // The counts come first, because the items addressed below exist only once their channel does.
    // Five hardware outputs make 4 the last valid index.
    base.setChildCount(TIAddr{"device"}, "input", 3);
    base.setChildCount(TIAddr{"device"}, "output", 4);
    base.setChildCount(TIAddr{"device"}, "hardwareoutput", 5);
    const int inputTypes[] = {7, 3, 4};
    for (int i = 0; i < 3; ++i)
        base.item(at("input", i, "inputtype"))->setValue(inputTypes[i]);
    // 5 is AnalogSum, which no input has as its own type; it stands for Analog1 and Analog2
    // together, so output 1 leads to two inputs.
    base.item(at("output", 1, "inputtype"))->setValue(5);
    base.item(at("output", 2, "inputtype"))->setValue(7);
    base.item(at("hardwareoutput", 2, "output-map"))->setValue(1);
    // -1 marks a hardware output without a source. Looking it up later ends at the address
    // output[-1], which does not exist.
    base.item(at("hardwareoutput", 3, "output-map"))->setValue(-1);
    base.item(at("hardwareoutput", 4, "output-map"))->setValue(2);
}

class AmplifierObjectTest : public OstTest::AmplifierScenarioTest
{
protected:
    // Installs model 5 of type 154 as the one definition the tests start with. Its base preset is
    // shaped by shapeBase(), and the values set there are what the routing tests trace.
    void writeDefinitions() override { installDefinition(3, 154, 5, 6500, {"Base A"}, shapeBase); }

    static QByteArray defaultXml(int presetType)
    {
        return OstTest::builtInRepository().defaultPresetXml(presetType);
    }
    // A device of the category on a DSP row holding the stored preset; its id after the reload.
    int insertAmplifier(int category, const QString &name, const QVariant &stored, int type = 154,
                        int model = 5)
    {
        // exec() hands back the id of the new row, so the DSP row has to go in before the device
        // row that refers to it.
        const int dsp = exec("INSERT INTO dsp(device_type_id, vendor_id, model_id, user_input, user_preset) "
                             "VALUES (?, 3, ?, 0, ?);",
                             {type, model, stored});
        return exec("INSERT INTO device(category, name, dsp_id) VALUES (?, ?, ?);", {category, name, dsp});
    }
    // The cast gives null when the object is of another class, so a test can check the generation
    // of an amplifier by naming the class it expects.
    template<class T = Tav::AmplifierGenericObject> T *amplifier(int id)
    {
        return qobject_cast<T *>(devices->deviceAt(devices->rowOfId(id)));
    }
    // The stored preset of the device's DSP row, read back with sqlite3.
    std::unique_ptr<Ost::DPreset> storedPreset(int deviceId)
    {
        // The stored preset may be enciphered binary, which would not pass through sqlite3's text
        // output unharmed. It is therefore selected as hex, turned back into bytes and only then
        // taken to XML.
        QByteArray xml = Tav::presetXmlFromStored(QByteArray::fromHex(
            rows(QString("SELECT hex(user_preset) FROM dsp JOIN device ON device.dsp_id = dsp.id "
                         "WHERE device.id = %1;")
                     .arg(deviceId))
                .toLatin1()));
        QBuffer buffer(&xml);
        return Ost::DPreset::readXml(&buffer, &OstTest::builtInRepository());
    }
    // The first argument of somethingChanged() is the key. Order and repeats are kept, so tests
    // can count how often a key was announced.
    static QStringList keys(const QSignalSpy &spy)
    {
        QStringList names;
        for (const QList<QVariant> &args : spy)
            names << args.at(0).toString();
        return names;
    }
};

} // namespace

TEST_F(AmplifierObjectTest, StoredPresetsReadEncipheredOrPlain)
{
    // The same XML is stored plain and enciphered; both have to load into a live preset.
    const QByteArray xml = defaultXml(6501);
    const int plain = insertAmplifier(0, "plain", xml);
    const int ciphered = insertAmplifier(0, "ciphered", Ost::encryptPreset(xml, Ost::presetKeyText()));
    const int amp2 = insertAmplifier(4, "second", defaultXml(4001), 176);
    const int bare = insertAmplifier(0, "bare", QVariant(QVariant::ByteArray));
    // Takes the DSP row away from the device altogether, which is a different case from a DSP row
    // with an empty preset.
    exec("UPDATE device SET dsp_id = NULL WHERE id = ?;", {bare});
    manager->reloadAll();
    for (int id : {plain, ciphered, amp2}) {
        Tav::AmplifierGenericObject *object = amplifier(id);
        ASSERT_TRUE(object) << id;
        ASSERT_TRUE(object->dspPreset()) << id;
        // The object is the QObject parent of its preset, so the preset is destroyed along with
        // it.
        EXPECT_EQ(object->dspPreset()->parent(), object);
        EXPECT_TRUE(object->isPhysicalDevice());
    }
    EXPECT_TRUE(amplifier<Tav::Amplifier2Object>(amp2));
    // The base preset comes from the installed definition and not from the stored XML, as its name
    // "Base A" shows.
    EXPECT_EQ(
        amplifier<Tav::AmplifierObject>(plain)->basePreset()->value(TIAddr{"device", "name"}).toString(),
        "Base A");
    // Without a DSP row the object still exists but has no presets, and asking for the inputs of a
    // port gives an empty list.
    EXPECT_FALSE(amplifier(bare)->dspPreset());
    EXPECT_FALSE(amplifier(bare)->inputPreset());
    EXPECT_TRUE(amplifier(bare)->inputsOfOutputPort("hwo.2").isEmpty());
}

TEST_F(AmplifierObjectTest, UnreadableOrForeignPresetsFailTheReload)
{
    // The first text cannot be read as a preset at all; the second is a readable preset, but of
    // type 252, which does not belong to a device of type 154.
    const struct
    {
        QByteArray stored;
        const char *text;
    } cases[] = {{"garbage", "DSP Preset bad invalid"},
                 {defaultXml(252), "Unexpected Preset Type 252 in bad"}};
    for (const auto &c : cases) {
        const int id = insertAmplifier(0, "bad", c.stored);
        try {
            // One bad row is enough to make the whole reload throw, so code that reloads has to
            // expect ScenarioDataInconsistency.
            manager->reloadAll();
            ADD_FAILURE() << c.text;
        } catch (const Tav::ScenarioDataInconsistency &e) {
            // Only the end of the message is compared, as it may carry more text in front.
            EXPECT_TRUE(QString(e.what()).endsWith(c.text)) << e.what();
        }
        // The bad row must go before the next case, or that reload could stop at this one and
        // report the wrong text.
        exec("DELETE FROM device WHERE id = ?;", {id});
    }
}

TEST_F(AmplifierObjectTest, EditsAreWrittenBackOnceAfterTheLast)
{
    const int id = insertAmplifier(0, "amp", defaultXml(6501));
    manager->reloadAll();
    Tav::AmplifierGenericObject *amp = amplifier(id);
    ASSERT_TRUE(amp && amp->dspPreset());
    // The write-back timer is a child object of the amplifier; getting hold of it lets the test
    // decide when the delay is over.
    auto *timer = amp->findChild<QTimer *>();
    ASSERT_TRUE(timer);
    QSignalSpy changed(amp, &Tav::AbstractPersistentObject::somethingChanged);

    // A name has no effect on the sound: it starts the timer but does not announce
    // calc.preset_audio.
    amp->dspPreset()->setValue(TIAddr{"device", "name"}, QString("Renamed"));
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(keys(changed).contains("calc.preset_audio"));

    const TIAddr gain = at("input", 0, "gain");
    amp->dspPreset()->setValue(gain, -3.0);
    amp->dspPreset()->setValue(gain, -4.0);
    // The audio key is announced for each of the two gain edits at once, while dsp.user_preset
    // waits for the timer.
    EXPECT_EQ(keys(changed).count("calc.preset_audio"), 2);
    EXPECT_FALSE(keys(changed).contains("dsp.user_preset"));
    // Fires the timeout by hand instead of waiting. The timer is stopped first, so that it cannot
    // run out by itself as well and announce the key a second time.
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    EXPECT_EQ(keys(changed).count("dsp.user_preset"), 1);
    // storedPreset() reads the file and not the object, so the row has to be saved before.
    amp->save();
    const auto stored = storedPreset(id);
    ASSERT_TRUE(stored);
    // Three edits gave one write-back: the file has the last gain, -4 and not -3, together with
    // the earlier change of name.
    EXPECT_DOUBLE_EQ(stored->value(gain).toDouble(), -4.0);
    EXPECT_EQ(stored->value(TIAddr{"device", "name"}).toString(), "Renamed");
    // The preset was inserted as plain XML and is enciphered once written back, so a stored row
    // can change its form with the first edit.
    EXPECT_FALSE(rows(QString("SELECT substr(user_preset, 1, 5) FROM dsp;")).startsWith("<?xml"));

    // A transaction right after an edit sees the edit.
    amp->dspPreset()->setValue(gain, -7.0);
    ASSERT_TRUE(timer->isActive());
    // runSql() first writes back what the timer still holds, even with an empty function. Without
    // that, SQL run right after an edit would work on the old preset.
    EXPECT_TRUE(amp->runSql([] {}));
    EXPECT_FALSE(timer->isActive());
    EXPECT_DOUBLE_EQ(storedPreset(id)->value(gain).toDouble(), -7.0);
}

TEST_F(AmplifierObjectTest, PortsOfBothGenerations)
{
    const int amp = insertAmplifier(0, "amp", defaultXml(6501));
    // Model 9 has no installed definition, unlike model 5 above.
    const int unknown = insertAmplifier(0, "unknown", defaultXml(6501), 154, 9);
    const int amp2 = insertAmplifier(4, "amp2", defaultXml(4001), 176);
    manager->reloadAll();
    const Ost::AmplifierCharacteristic c154 = Ost::AmplifierCharacteristic::lookup(154, 0);
    QStringList inputs;
    // The input ports of the first generation are named after their input type and not after their
    // position, so "hwi.3" means type 3, not the fourth input.
    for (int type : c154.physicalInputTypes())
        inputs << QString("hwi.%1").arg(type);
    EXPECT_EQ(amplifier(amp)->inputPortIds(), inputs);
    EXPECT_EQ(amplifier(amp)->outputPortIds(), QStringList({"hwo.0", "hwo.1", "hwo.2", "hwo.3"}));
    {
        LogCapture log;
        EXPECT_TRUE(amplifier(unknown)->inputPortIds().isEmpty());
        EXPECT_TRUE(amplifier(unknown)->outputPortIds().isEmpty());
        // Two warnings, one from the question for inputs and one from that for outputs.
        EXPECT_EQ(log.count(QtWarningMsg, "\"unknown\" has no definition"), 2);
    }
    QStringList inputs176;
    for (int type : Ost::AmplifierCharacteristic::lookup(176, 0).physicalInputTypes())
        inputs176 << QString("hwi.%1").arg(type);
    EXPECT_EQ(amplifier(amp2)->inputPortIds(), inputs176);
    // The second generation counts its outputs in the device's own preset, and the default one has
    // none. After setChildCount() with 3 the ports run from amp.0 to amp.2, without a reload.
    EXPECT_TRUE(amplifier(amp2)->outputPortIds().isEmpty());
    amplifier(amp2)->dspPreset()->setChildCount(TIAddr{"device"}, "output", 3);
    const int outputs = 3;
    EXPECT_EQ(amplifier(amp2)->outputPortIds().size(), outputs);
    EXPECT_EQ(amplifier(amp2)->outputPortIds().last(), QString("amp.%1").arg(outputs - 1));
}

TEST_F(AmplifierObjectTest, InputsOfAnOutput)
{
    const int id = insertAmplifier(0, "amp", defaultXml(6501));
    manager->reloadAll();
    Tav::AmplifierGenericObject *amp = amplifier(id);
    // The order of the pairs is no part of what is checked, so both sides are sorted before
    // comparing.
    const auto asSet = [](const Pairs &pairs) {
        Pairs sorted = pairs;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    // Hardware output 2 plays output 1, whose type 5 is AnalogSum, and that resolves to input 1 of
    // type 3 and input 2 of type 4. Each pair holds the path of the input and its type.
    EXPECT_EQ(asSet(amp->inputsOfOutputPort("hwo.2")),
              asSet({{Ost::inputPath(1), 3}, {Ost::inputPath(2), 4}}));
    // An "amp" port names the output directly and a "hwo" port goes through the output map first;
    // since hardware output 2 maps to output 1, both give the same list.
    EXPECT_EQ(amp->inputsOfOutputPort("amp.1"), amp->inputsOfOutputPort("hwo.2"));
    // One step less to resolve: hardware output 4 plays output 2, which takes type 7, the type of
    // input 0.
    EXPECT_EQ(amp->inputsOfOutputPort("hwo.4"), Pairs({{Ost::inputPath(0), 7}}));
    // Ways to end with no inputs, each with a warning of its own. hwo.3 is mapped to -1 and hwo.9
    // lies beyond the five hardware outputs; both end at output[-1]. amp.9 skips the map, so its
    // own number appears in the address. An input port and a port without a number are refused by
    // name.
    const struct
    {
        const char *port;
        const char *warning;
    } empty[] = {{"hwo.3", "\"amp\" lacks addr \"/device/output[-1]/inputtype\""},
                 {"hwo.9", "lacks addr \"/device/output[-1]/inputtype\""},
                 {"amp.9", "lacks addr \"/device/output[9]/inputtype\""},
                 {"hwi.3", "Unsupported port type for AmplifierObject: amp / hwi.3  - not implemented!"},
                 {"amp.x", "Unsupported port type for AmplifierObject:"}};
    for (const auto &c : empty) {
        LogCapture log;
        EXPECT_TRUE(amp->inputsOfOutputPort(c.port).isEmpty()) << c.port;
        EXPECT_EQ(log.count(QtWarningMsg, c.warning), 1)
            << c.port << " " << log.lines().join("|").toStdString();
    }
    // An input type no input has.
    auto *base = amplifier<Tav::AmplifierObject>(id)->basePreset();
    // Type 8 is Aes2, while the inputs have 7, 3 and 4. The base preset is read at each call, so
    // the change counts without a reload.
    base->item(at("output", 0, "inputtype"))->setValue(8);
    LogCapture log;
    EXPECT_TRUE(amp->inputsOfOutputPort("amp.0").isEmpty());
    EXPECT_EQ(log.count(QtWarningMsg, "Inconsistent Preset: E::Inputtype(Aes2) not found in inputs!"), 1);
}

TEST_F(AmplifierObjectTest, InputsOfAnOutputOfTheSecondGeneration)
{
    const int id = insertAmplifier(4, "amp2", defaultXml(4001), 176);
    manager->reloadAll();
    Tav::AmplifierGenericObject *amp = amplifier(id);
    Ost::DPreset *preset = amp->dspPreset();
    preset->setChildCount(TIAddr{"device"}, "input", 2);
    preset->setChildCount(TIAddr{"device"}, "output", 2);
    // item() is used on this address next, so the test stops here if the preset has no such value.
    ASSERT_TRUE(preset->contains(at("output", 0, "input-ref")));
    // An output of the second generation points to an input by index instead of naming a type.
    preset->item(at("output", 0, "input-ref"))->setValue(1);
    preset->item(at("input", 1, "inputtype"))->setValue(5);
    // Input 1 has type 5, the analog sum, so it is listed twice under the same path, once for type
    // 3 and once for type 4.
    EXPECT_EQ(amp->inputsOfOutputPort("amp.0"), Pairs({{Ost::inputPath(1), 3}, {Ost::inputPath(1), 4}}));
    // -1 stands for an output without an input, which gives an empty list.
    preset->item(at("output", 0, "input-ref"))->setValue(-1);
    EXPECT_TRUE(amp->inputsOfOutputPort("amp.0").isEmpty());
    LogCapture log;
    // Hardware output ports exist in the first generation only, so the name is refused with a
    // warning.
    EXPECT_TRUE(amp->inputsOfOutputPort("hwo.0").isEmpty());
    EXPECT_EQ(log.count(QtWarningMsg, "Unsupported port type for Amplifier2Object:"), 1);
}

TEST_F(AmplifierObjectTest, DeviceTypeText)
{
    installDefinition(3, 154, 6, 6500, {});
    installDefinition(3, 0x7777, 8, 6500, {});
    // The definition's path carries vendor, type and model in hex; 154 is 9a. Emptying the model
    // name forces the text to come from somewhere else.
    OstTest::sqlite(path("data/amp_library/0x03_009a_0006"), "UPDATE project_settings SET model_name = '';");
    OstTest::sqlite(path("data/amp_library/0x03_7777_0008"), "UPDATE project_settings SET model_name = '';");
    // These definitions were installed after the fixture had set up its library, so the library is
    // built anew and the scenario reopened on it.
    dspLibrary = std::make_unique<Tav::DspLibrary>(&OstTest::builtInRepository(), QDir(path("prog")),
                                                   QDir(path("data")));
    reopen();
    // The text is looked for in steps. Model 1 has no definition and gives an empty text; model 5
    // has the model name "Amp"; model 6 has an empty one and falls back to the name of type 154;
    // type 0x7777 falls through to the key of vendor, type and model.
    const struct
    {
        int type, vendor, model;
        QString text;
    } cases[] = {{154, 3, 1, ""},
                 {154, 3, 5, "Amp"},
                 {154, 3, 6, Tav::deviceTypeName(154)},
                 {0x7777, 3, 8, "0x03:7777:0008"}};
    for (const auto &c : cases) {
        const int dsp =
            exec("INSERT INTO dsp(device_type_id, vendor_id, model_id, user_preset) VALUES (?, ?, ?, ?);",
                 {c.type, c.vendor, c.model, defaultXml(6501)});
        exec("INSERT INTO device(category, name, dsp_id) VALUES (0, 'amp', ?);", {dsp});
    }
    manager->reloadAll();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Device 1 is there from the start, so the rows inserted above have the ids 2 to 5 in the
        // order of the cases.
        Tav::DeviceObject *amp = devices->deviceAt(devices->rowOfId(2 + i));
        ASSERT_TRUE(amp) << i;
        EXPECT_EQ(amp->value("calc.device_type").toString(), cases[i].text) << i;
    }
    // calc.preset_audio is a key to announce changes with; reading it here gives no valid value.
    EXPECT_FALSE(devices->deviceAt(devices->rowOfId(2))->value("calc.preset_audio").isValid());
}

TEST_F(AmplifierObjectTest, MissingSpeakerDefinition)
{
    addXoverPackage("a.pkg", {"known"});
    const int id = insertAmplifier(4, "amp2", defaultXml(4001), 176);
    manager->reloadAll();
    Ost::DPreset *preset = amplifier(id)->dspPreset();
    ASSERT_TRUE(preset);
    preset->setChildCount(TIAddr{"device"}, "input", 2);
    preset->setChildCount(TIAddr{"device"}, "output", 2);
    const int outputs = preset->childCount(TIAddr{"device"}, "output");
    // Sends all outputs to input 0, so that the one speaker reference set below decides the
    // result.
    for (int n = 0; n < outputs; ++n)
        preset->item(at("output", n, "input-ref"))->setValue(0);
    const TIAddr ref = at("input", 0, "speaker-preset-ref");
    preset->item(ref.child("product-line-id"))->setValue(QString("pl"));
    preset->item(ref.child("speaker-component-id"))->setValue(QString("sc"));
    preset->item(ref.child("preset-id"))->setValue(QString("known"));
    // An empty text means that the preset fits.
    EXPECT_EQ(amplifier(id)->presetMismatch(preset), "");
    // Only the last of the three parts of the reference changes, so the message comes from the
    // unknown preset id alone.
    preset->item(ref.child("preset-id"))->setValue(QString("unknown"));
    EXPECT_EQ(amplifier(id)->presetMismatch(preset), "Missing speaker definition");
}

// A system of one cabinet with two inputs, fed by the amplifier's hardware outputs.
TEST_F(AmplifierObjectTest, SourceMixOfASystem)
{
    // Gives the cabinet a second input before the system is added, so that it offers two ports
    // that can be fed differently.
    OstTest::SpeakerLibraryTables::components(*speakers)[OstTest::partB].inputs = {{0}, {0}};
    const int amp = insertAmplifier(0, "amp", defaultXml(6501));
    manager->reloadAll();
    const int id = devices->addSpeakerSystem("acme.line.single", "Single");
    Tav::DeviceObject *system = devices->deviceAt(devices->rowOfId(id));
    ASSERT_TRUE(system);
    const QStringList ports = system->inputPortIds();
    ASSERT_EQ(ports.size(), 2);
    // hwo.2: AnalogSum (analog); hwo.4: Aes1 (digital).
    const struct
    {
        const char *first, *second;
        int mix;
    } cases[] = {{"hwo.2", "hwo.4", 3}, {"hwo.4", "hwo.4", 2}, {"hwo.2", "hwo.2", 0}, {"hwo.4", nullptr, 0}};
    for (const auto &c : cases) {
        // Clears the routes of the case before, so that a port meant to stay open is not still
        // fed.
        exec("DELETE FROM routing WHERE in_device_id = ?;", {id});
        exec("INSERT INTO routing(out_device_id, out_port_id, in_device_id, in_port_id, connection_type) "
             "VALUES (?, ?, ?, ?, 0);",
             {amp, c.first, id, ports.at(0)});
        if (c.second)
            exec("INSERT INTO routing(out_device_id, out_port_id, in_device_id, in_port_id, connection_type) "
                 "VALUES (?, ?, ?, ?, 0);",
                 {amp, c.second, id, ports.at(1)});
        // The routes were changed by SQL, and sourceMix() would otherwise work on the old ones.
        manager->routingModel()->resetAndReload();
        EXPECT_EQ(Tav::sourceMix(system), c.mix) << c.first << " " << (c.second ? c.second : "-");
    }
    // Fed analog and digital: both analog inputs and the AES input, each once.
    exec("UPDATE routing SET out_port_id = 'hwo.2' WHERE in_port_id = ?;", {ports.at(0)});
    exec("INSERT INTO routing(out_device_id, out_port_id, in_device_id, in_port_id, connection_type) "
         "VALUES (?, 'hwo.4', ?, ?, 0);",
         {amp, id, ports.at(1)});
    manager->routingModel()->resetAndReload();
    auto *source = amplifier(amp);
    // hwo.2 brings two inputs through AnalogSum and hwo.4 brings one, which makes three sources,
    // all of the same amplifier.
    EXPECT_EQ(Tav::signalSourceSet(system).size(), 3);
    EXPECT_EQ(Tav::sourceInputTypes(system).values(source).size(), 3);
    // Class 0 is the analog one; both analog inputs count, although they arrive over a single
    // route.
    EXPECT_EQ(Tav::sourceClasses(Tav::signalSourceSet(system)).count(0), 2);
}
