#pragma once

// A Kyr demo device of type 154 running a stored base preset (type 6500), registered with the real device
// manager on 127.0.0.1: its sync manager keeps the live preset (6501) in step while the rig holds an interest
// in the live preset and the meters; the custom-control manager and the device's watcher follow the
// controllers written to the device before it was registered.

#include "logic/cuscon/devicesyncer.h"
#include "logic/cuscon/devicewatcher.h"
#include "logic/cuscon/manager.h"
#include "logic/devices/syncinterest.h"
#include "logic/devices/syncmanageramp.h"
#include "ui/editing/delayeditor.h"

#include "tests/logic/cuscon/cuscontestsupport.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QSignalSpy>

#include <functional>

namespace CtlTest {

using Ost::CusConCtlType;

inline Ost::CusConConnection at(const Ost::Device *d, const Ost::TIAddr &a)
{
    return {d->uniqueId(), a};
}

// Every shown box of a shown delay editor holds its text whole.
inline void expectWholeDelayFields(const DelayEditor *editor, int boxes)
{
    ASSERT_TRUE(editor->isVisible());
    int shown = 0;
    for (const QAbstractSpinBox *box : editor->findChildren<QAbstractSpinBox *>()) {
        if (!box->isVisible())
            continue;
        ++shown;
        const auto *line = box->findChild<QLineEdit *>();
        ASSERT_NE(line, nullptr);
        // QLineEdit keeps two pixels on either side of its text.
        EXPECT_GE(line->contentsRect().width() - 4, line->fontMetrics().horizontalAdvance(line->text()))
            << line->text().toStdString();
        // Nor does the group around the editor cut the box.
        const QWidget *group = editor->parentWidget();
        const QRect inGroup(box->mapTo(group, QPoint(0, 0)), box->size());
        EXPECT_TRUE(group->rect().contains(inGroup)) << line->text().toStdString();
    }
    EXPECT_EQ(shown, boxes);
}

class ControllerRig : public CusTest::Rig
{
protected:
    void SetUp() override
    {
        CusTest::Rig::SetUp();
        cus = std::make_unique<Tav::Cus::Manager>(manager.get(), nullptr);
    }
    void endUsers() override
    {
        endTab();
        interest.reset();
        watcher.reset();
        cus.reset();
    }
    // What the test builds on the watcher; goes first.
    virtual void endTab() {}

    // An unregistered Kyr whose active preset is a base preset of four inputs and six outputs, with these
    // input types (none: the description's defaults).
    // The inputs' first specialEqs EQs are special: the user preset's EQs of each input.
    // shape, when given, edits the base preset last.
    CusTest::TestKyr *baseKyr(quint32 uid, const QVector<int> &inputTypes = {}, int specialEqs = 0,
                              const Ost::DeviceData &data = CusTest::kyrData(),
                              const std::function<void(Ost::DPreset &)> &shape = {})
    {
        CusTest::TestKyr *k = kyr(uid, data, false);
        std::unique_ptr<Ost::DPreset> base = binaryTestRepo().preset(6500);
        base->setValue(Ost::TIAddr{"device", "name"}, QStringLiteral("Stage left"));
        base->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("input"), 4);
        base->setChildCount(Ost::TIAddr{"device"}, QStringLiteral("output"), 6);
        for (int i = 0; i < 4 && specialEqs > 0; ++i) {
            const Ost::TIAddr input{"device", "input", i};
            if (base->childCount(input, QStringLiteral("eq")) < specialEqs)
                base->setChildCount(input, QStringLiteral("eq"), specialEqs);
            for (int e = 0; e < specialEqs; ++e)
                base->setValuesAt({input.child(QStringLiteral("eq"), e).child(QStringLiteral("is-special"))},
                                  1);
        }
        for (int i = 0; i < inputTypes.size(); ++i) {
            const Ost::TIAddr type{"device", "input", i, "inputtype"};
            base->setValue(type, inputTypes[i]);
            EXPECT_EQ(base->value(type).toInt(), inputTypes[i]) << i;
        }
        if (shape)
            shape(*base);
        k->addPreset(*base, false);
        EXPECT_TRUE(OstTest::runRequest(k->recallPresetRequest(k->presetList().indexAt(0), 0)).finished);
        return k;
    }

    // Registers the devices (their controllers written before), waits for the first one's live preset and
    // watches it until every controller's values are in.
    void start(const QList<Ost::Device *> &devs)
    {
        QSignalSpy received(cus.get(), &Tav::Cus::Manager::receivedListFromDevice);
        for (Ost::Device *d : devs)
            manager->addDevice(d);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() >= devs.size(); }, CusTest::kWaitMs));
        sync = qobject_cast<Tav::SyncManagerAmp *>(manager->syncManagerForDevice(devs.first()));
        ASSERT_NE(sync, nullptr);
        using S = Tav::AbstractSyncManager;
        interest = std::make_unique<Tav::SyncInterest>(QSet<int>{S::Preset, S::Monitoring}, sync);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sync->categoryLinkState(S::Preset) == S::InSync; },
                                    CusTest::kWaitMs));
        watcher = std::make_unique<Tav::Cus::DeviceWatcher>(cus.get(), devs.first());
        ASSERT_TRUE(idle());
    }

    bool idle()
    {
        return QTest::qWaitFor(
            [&] {
                for (const auto &d : devices)
                    for (const QByteArray &id : cus->cusConIds(d.get()))
                        if (cus->syncer(id)->isBusy())
                            return false;
                return true;
            },
            CusTest::kWaitMs);
    }

    Ost::DPreset *live() const { return sync->preset(); }

    std::unique_ptr<Tav::Cus::Manager> cus;
    Tav::SyncManagerAmp *sync = nullptr;
    std::unique_ptr<Tav::SyncInterest> interest;
    std::unique_ptr<Tav::Cus::DeviceWatcher> watcher;
};

} // namespace CtlTest
