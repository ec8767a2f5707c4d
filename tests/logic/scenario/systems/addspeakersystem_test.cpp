// Adding loudspeaker systems from the speaker library: the rows and routes of each category, read back with
// sqlite3, and every refusal with nothing left behind.

#include "core/preset/presetcipher.h"
#include "core/preset/presetkey.h"
#include "tests/logic/scenario/speakersystemfixture.h"

using OstTest::frameF;
using OstTest::LogCapture;
using OstTest::partA;
using OstTest::partB;

namespace {

class AddSpeakerSystemTest : public OstTest::SpeakerSystemTest
{
protected:
    // Rows of the tables a system touches.
    QString counts() const
    {
        return rows(
            "SELECT (SELECT count(*) FROM device), (SELECT count(*) FROM dsp), "
            "(SELECT count(*) FROM device_loudspeaker_system), (SELECT count(*) FROM line_array_component), "
            "(SELECT count(*) FROM routing);");
    }
    // The type of the angle is read instead of its value, because it tells a stored NULL apart
    // from a real 0.
    QString componentRows(int id) const
    {
        return rows(
            QString(
                "SELECT component_type, typeof(mount_angle), gain, filter_setting FROM line_array_component "
                "WHERE device_id = %1 ORDER BY id;")
                .arg(id));
    }
    // Ordered by routing id, that is in the order in which the routes were written, so the
    // expected texts also check that order.
    QString routes(int id) const
    {
        return rows(QString("SELECT out_device_id, out_port_id, in_port_id, connection_type FROM routing "
                            "WHERE in_device_id = %1 ORDER BY id;")
                        .arg(id));
    }
};

} // namespace

TEST_F(AddSpeakerSystemTest, ArrayHangsItsDefaultComponentsFromTheFirstFrame)
{
    const int id = devices->addSpeakerSystem("acme.line.arr", "Main");
    // Id 1 belongs to the virtual matrix and a refusal returns -1, so a new device must lie above
    // 1.
    ASSERT_GT(id, 1);
    const int autoEqId = manager->autoEqsModel()->idAt(0);
    // quote() spells out NULL, which would otherwise print as nothing and look like an empty text.
    EXPECT_EQ(rows(QString("SELECT category, name, quote(dsp_id) FROM device WHERE id = %1;").arg(id)),
              "1|Main|NULL");
    // A new system hangs 4.0 high at the origin and refers to the first auto EQ entry. The manual
    // pin point flag is 0 here, whereas the setup categories leave it NULL.
    EXPECT_EQ(
        rows(QString("SELECT system_type, pos_x, pos_y, pos_z, dir_phi, gain, is_manual_pinpoint, "
                     "quote(cluster_setup), auto_eq_id FROM device_loudspeaker_system WHERE device_id = %1;")
                 .arg(id)),
        QString("acme.line.arr|0.0|0.0|4.0|0.0|0.0|0|NULL|%1").arg(autoEqId));
    // The array recipe binds the integer 0; the column's REAL affinity stores it as a real.
    EXPECT_EQ(componentRows(id), "acme.line.f|real|0.0|0\n"
                                 "acme.line.a|real|0.0|0\n"
                                 "acme.line.a|real|0.0|0\n"
                                 "acme.line.a|real|0.0|0");
    const QStringList routeRows = routes(id).split('\n');
    // Three A cabinets with three inputs each make nine routes. The frame holds index 0 and gets
    // none, so the ports run from component.1.0 to component.3.2.
    ASSERT_EQ(routeRows.size(), 9);
    EXPECT_EQ(routeRows.mid(0, 3),
              QStringList({"1|vm.direct|component.1.0|hilevel", "1|vm.direct|component.1.1|hilevel",
                           "1|vm.direct|component.1.2|hilevel"}));
    EXPECT_EQ(routeRows.last(), "1|vm.direct|component.3.2|hilevel");

    Tav::LoudspeakerSystemObject *system = systemOf(id);
    ASSERT_TRUE(system);
    // The frame counts as a component here, giving 4, but not in calc.n_components_wo_baseframe,
    // which gives 3.
    EXPECT_EQ(system->componentCount(), 4);
    EXPECT_EQ(system->inputPortIds().size(), 9);
    EXPECT_EQ(system->value("calc.n_components_wo_baseframe").toInt(), 3);
    EXPECT_EQ(system->value("calc.base_setup").toString(), frameF);
    // 20 for the frame plus 3 times 10 for the cabinets.
    EXPECT_DOUBLE_EQ(system->value("calc.weight").toDouble(), 50.0);
    EXPECT_EQ(system->value("calc.system_type_name").toString(), "Array");
    // The routing model already holds the new routes, without a reload by the test.
    EXPECT_EQ(manager->routingModel()->rowCount(), 9);
}

TEST_F(AddSpeakerSystemTest, EveryCategoryWritesItsRecipe)
{
    const QByteArray defaultUserPreset = OstTest::builtInRepository().defaultPresetXml(251);
    // Guards the comparison further down, which two empty values would also pass.
    ASSERT_FALSE(defaultUserPreset.isEmpty());
    const struct
    {
        const char *system;
        const char *setup;
        // A unique id of 0 is stored as NULL, as the arr3 case shows; 77 is stored as it is.
        quint32 uniqueId;
        // Empty for a system without its own DSP, and the loop then also expects that no beam
        // system was made.
        const char *dsp; // device_type_id, active_preset_id, unique_id, model_id, vendor_id, filter_state
        const char *ls;  // cluster_setup, is_manual_pinpoint
        const char *components;
        // Systems with their own DSP take one route to the port "system", however many components
        // they have; the others take one per component input.
        const char *routes;
    } cases[] = {
        // The unknown first element gets its row but no routes; the next known one takes index 0.
        {"acme.line.setups", "", 0, "", "'s1'|NULL",
         "acme.line.zz|null|0.0|0\nacme.line.a|null|0.0|0\nacme.line.b|null|0.0|0",
         "1|vm.direct|component.0.0|hilevel\n1|vm.direct|component.0.1|hilevel\n"
         "1|vm.direct|component.0.2|hilevel\n1|vm.direct|component.1|hilevel"},
        {"acme.line.setups", "s2", 0, "", "'s2'|NULL", "acme.line.b|null|0.0|0",
         "1|vm.direct|component.0|hilevel"},
        // No such setup: no components, a setup without id.
        {"acme.line.setups", "nope", 0, "", "NULL|NULL", "", ""},
        {"acme.line.single", "", 0, "", "NULL|NULL", "acme.line.b|real|0.0|0",
         "1|vm.direct|component.0|hilevel"},
        {"acme.line.arr3", "", 0, "257|65536|NULL|0|3|-1", "NULL|0",
         "acme.line.f|real|0.0|0\nacme.line.a|real|0.0|0\nacme.line.a|real|0.0|0\nacme.line.a|real|0.0|0",
         "1|vm.direct|system|unknown"},
        {"acme.line.own", "s1", 77, "257|65536|77|0|3|-1", "'s1'|NULL",
         "acme.line.a|null|0.0|0\nacme.line.b|null|0.0|0", "1|vm.direct|system|unknown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.system) + " " + c.setup);
        // The setup stands before the name in this form of the call, while the two-argument calls
        // pass just the name. An empty setup picks the first one, so acme.line.setups ends up with
        // s1. The systems pile up in one database, hence each query is tied to the new id.
        const int id = devices->addSpeakerSystem(c.system, c.setup, "S", c.uniqueId);
        ASSERT_GT(id, 1);
        EXPECT_EQ(
            rows(QString(
                     "SELECT quote(cluster_setup), quote(is_manual_pinpoint) FROM device_loudspeaker_system "
                     "WHERE device_id = %1;")
                     .arg(id)),
            c.ls);
        EXPECT_EQ(componentRows(id), c.components);
        EXPECT_EQ(routes(id), c.routes);
        // Without a DSP the inner SELECT yields NULL, which matches no id, so the text is empty
        // and equals the empty expectation.
        const QString dsp =
            rows(QString("SELECT device_type_id, active_preset_id, quote(unique_id), model_id, vendor_id, "
                         "filter_state FROM dsp WHERE id = (SELECT dsp_id FROM device WHERE id = %1);")
                     .arg(id));
        EXPECT_EQ(dsp, c.dsp);
        Tav::LoudspeakerSystemObject *system = systemOf(id);
        ASSERT_TRUE(system);
        auto *beam = qobject_cast<OstTest::FiltersetCountingBeam *>(system);
        // Ties the class to the DSP: a beam system must come out exactly when the case expects a
        // DSP row.
        EXPECT_EQ(beam != nullptr, *c.dsp != '\0');
        if (!beam)
            continue;
        // Adding a system chooses its filterset once, with falling back to the first one allowed.
        EXPECT_EQ(beam->selections, 1);
        EXPECT_TRUE(beam->fellBack);
        bool ok = false;
        // The preset is stored encrypted, so it is compared after decryption; ok tells a failed
        // decryption apart from a wrong content.
        const QByteArray stored = system->value("dsp.user_preset").toByteArray();
        EXPECT_EQ(Ost::decryptPreset(stored, Ost::presetKeyText(), &ok), defaultUserPreset);
        EXPECT_TRUE(ok);
        EXPECT_EQ(system->inputPortIds(), QStringList{"system"});
    }
}

TEST_F(AddSpeakerSystemTest, RefusalsLeaveNoRows)
{
    // Each of these entries lacks or breaks one thing the recipe of its category needs: this one
    // has a component but no frame to hang it from.
    addSystem("acme.line.noframes", 0).m_componentIds = QStringList{partA};
    addSystem("acme.line.nosetups", 1);
    addSystem("acme.line.nocomponents", 2);
    // Category 7 has no recipe, since the fixture's systems cover 0 to 4.
    addSystem("acme.line.cat7", 7);
    Tav::SpeakerSystemDescription &noLink = addSystem("acme.line.nolink", 0);
    noLink.m_frameIds = QStringList{frameF};
    // Frame F connects to A alone, so an array that starts with B has no allowed connection.
    noLink.m_componentIds = QStringList{partB};
    // A frame entry whose part has no id.
    OstTest::SpeakerLibraryTables::frames(*speakers)["acme.line.ghost"] = Tav::FrameDescription();
    addSystem("acme.line.ghostframe", 3).m_frameIds = QStringList{"acme.line.ghost"};
    // Taken after the library entries were added, which touch no database table, and compared
    // again after each case.
    const QString before = counts();
    // Shared by the refusals raised while a recipe runs; an undefined system id is reported with a
    // message of its own.
    const QString added = "Add op failed: Found inconsistent project data: ";
    const struct
    {
        const char *system;
        QtMsgType level;
        QString text;
    } cases[] = {
        {"acme.line.none", QtCriticalMsg, "Failed to add Speaker System: \"acme.line.none\" is not defined"},
        {"acme.line.noframes", QtCriticalMsg, added + "LineArray acme.line.noframes has no frames defined"},
        {"acme.line.nosetups", QtCriticalMsg, added + "System acme.line.nosetups has no setups defined"},
        {"acme.line.nocomponents", QtCriticalMsg,
         added + "SingleSpeaker acme.line.nocomponents has no components defined"},
        {"acme.line.cat7", QtCriticalMsg, added + "SystemCategory 7 unsupported"},
        {"acme.line.nolink", QtCriticalMsg,
         added + "Geometry acme.line.f has no allowed connection in acme.line.nolink"},
        // The own-DSP array writes its DSP row first; the rollback takes it too.
        {"acme.line.ghostframe", QtCriticalMsg, added + "Geometry  is not defined"},
    };
    for (const auto &c : cases) {
        // A fresh capture for each case, so the count of 1 cannot include a message from an
        // earlier one.
        const LogCapture log;
        EXPECT_EQ(devices->addSpeakerSystem(c.system, "S"), -1) << c.system;
        EXPECT_EQ(log.count(c.level, c.text), 1) << c.system << "\n" << log.lines().join('\n').toStdString();
        EXPECT_EQ(counts(), before) << c.system;
    }
    // The virtual matrix is still the sole device, so the refusals left nothing in the model
    // either.
    EXPECT_EQ(devices->rowCount(), 1);
}
