#pragma once

#include "core/device/requests/sequentialrequest.h"
#include "core/preset/presetinfolist.h"

#include <QPointer>
#include <QString>

namespace Ost {

class Device;

// Renames a stored preset: reads component 0's image raw, patches the name into it, writes it back to the
// same index and, when it is the active preset, recalls it silently. Starts in its constructor. A device
// deleted meanwhile ends it with Aborted.
class RenamePresetRequest : public SequentialRequest
{
    Q_OBJECT
public:
    enum State
    {
        ReceivingPreset = 0,
        SendingPreset = 1,
        SilentRecalling = 2,
        Finished = 3,
        Failed = 4
    };
    Q_ENUM(State)

    static constexpr int SilentRecallFlags = 1;
    static constexpr int SilentDirtyRecallFlags = 9;

    RenamePresetRequest(Device *device, const QString &newName, const PresetInfoList::Index &index);

    State state() const { return m_state; }

protected:
    void onSubRequestFinished(AbstractRequest *sub) override;

private:
    void sendPatched(AbstractRequest *retrieve);

    PresetInfoList::Index m_index;
    QString m_newName;
    QPointer<Device> m_device;
    bool m_recallNeeded = false;
    State m_state = ReceivingPreset;
};

} // namespace Ost
