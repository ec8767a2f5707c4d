/*
 * Keeps a combo box and the project's device type in step in both directions. Signals of the
 * preset manager move the box, while a change of the box's index runs through
 * onCurrentIndexChanged, which switches the type through the manager or leaves the decision to
 * project management. m_busy marks index changes made while a sync or a choice is being handled,
 * so that they do not start another switch, and m_lastAccepted holds the index to return to. setup
 * has to come first, because the other methods use the stored pointers unchecked.
 */
#include "ui/designer/devicetypeselector.h"

#include "logic/presets/presetutils.h"
#include "ui/designer/guardedaction.h"
#include "ui/designer/presetmanager.h"
#include "ui/designer/projectmanagementui.h"
#include "ui/kit/uiconstants.h"

#include <QDebug>
#include <QIcon>
#include <QSignalBlocker>

DeviceTypeSelector::DeviceTypeSelector(QWidget *parent) : QComboBox(parent) {}

void DeviceTypeSelector::setup(PresetManager *presetManager, ProjectManagementUI *projectManagement)
{
    m_presetManager = presetManager;
    m_projectManagement = projectManagement;
    refill();
    m_lastAccepted = currentIndex();
    connect(m_presetManager, &PresetManager::projectLoaded, this, &DeviceTypeSelector::syncFromPresetManager);
    connect(m_presetManager, &PresetManager::deviceTypeChanged, this,
            [this](Ost::DeviceTypeId type) { onDeviceTypeChanged(int(type)); });
    // Connected only after the first fill and after m_lastAccepted was taken, so the first choice
    // already has an index to fall back to.
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceTypeSelector::onCurrentIndexChanged);
    if (findData(m_presetManager->deviceTypeId()) >= 0)
        syncFromPresetManager();
}

void DeviceTypeSelector::refill()
{
    // Clearing and adding items moves the current index. Unblocked, each move would reach
    // onCurrentIndexChanged as if it were a choice and could switch the project's type.
    const QSignalBlocker blocker(this);
    clear();
    for (int id : OstGui::deviceTypeMenuOrder()) {
        // An id of 0 asks for a separator, and one at the very top is dropped: 0, 65, 0, 134 would
        // give 65, a separator and 134.
        if (id == 0) {
            if (count() > 0)
                insertSeparator(count());
        } else {
            addItem(QIcon(), Tav::deviceTypeName(id), id);
        }
    }
    const int type = m_presetManager->deviceTypeId();
    if (findData(type) >= 0) {
        syncFromPresetManager();
    } else if (count() == 0 || type != 0) {
        qDebug() << "Device type" << type << "cannot be selected";
    } else {
        // Signals are still blocked here, so this index change writes nothing; the type is written
        // by the explicit syncToPresetManager call below.
        setCurrentIndex(findData(OstGui::firstProjectDeviceType));
        qDebug() << "No dti set so far... starting with" << currentData().toInt();
        // A type that cannot be written (a full disk) shows no type; the next choice tries again.
        if (syncToPresetManager())
            m_presetManager->clearProject();
        else
            setCurrentIndex(-1);
    }
}

void DeviceTypeSelector::syncFromPresetManager()
{
    if (m_busy)
        return;
    const int type = m_presetManager->deviceTypeId();
    qDebug() << "syncing from pm:" << currentData().toInt() << "->" << type;
    const int index = findData(type);
    if (index < 0) {
        qCritical() << "Device type" << type << "not supported";
        return;
    }
    // With the flag set, onCurrentIndexChanged only records the new index as accepted and does not
    // write the type back.
    m_busy = true;
    setCurrentIndex(index);
    m_busy = false;
}

bool DeviceTypeSelector::syncToPresetManager()
{
    qDebug() << "syncing to pm:" << m_presetManager->deviceTypeId() << "->" << currentData().toInt();
    return m_presetManager->switchDeviceTypeId(currentData().toInt());
}

void DeviceTypeSelector::onDeviceTypeChanged(int deviceTypeId)
{
    setCurrentIndex(findData(deviceTypeId));
}

void DeviceTypeSelector::onCurrentIndexChanged()
{
    if (m_busy) {
        m_lastAccepted = currentIndex();
        return;
    }
    m_busy = true;
    const int type = currentData().toInt();
    const bool ran = runGuardedAction(window(), [this, type] {
        // Nothing has to be converted when the type is unchanged or the project holds no presets,
        // so the type is written without a question.
        if (type == m_presetManager->deviceTypeId() || m_presetManager->presetCount() < 1) {
            if (syncToPresetManager())
                m_lastAccepted = currentIndex();
            else
                setCurrentIndex(m_lastAccepted);
        } else if (m_projectManagement->changeDeviceType(type)) {
            m_lastAccepted = currentIndex();
        } else {
            // Putting the index back re-enters this method, which then takes the early m_busy
            // branch, so a refusal starts no second switch.
            setCurrentIndex(m_lastAccepted);
        }
    });
    // A failed change may have left the type changed: the box shows what the project has.
    if (!ran)
        setCurrentIndex(findData(m_presetManager->deviceTypeId()));
    // Released last, so that the correction after a failed action also counts as the code's own
    // change.
    m_busy = false;
}
