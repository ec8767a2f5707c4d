#pragma once

#include "core/preset/tiaddr.h"

#include <QMimeData>

#include <memory>

namespace Ost {
class DPreset;
} // namespace Ost

namespace Tav {

// One input or output channel of a preset on the clipboard. Holds its own copy of the preset, so later edits
// of the source do not reach the clipboard.
class LogicalChannelMimeData : public QMimeData
{
    Q_OBJECT

public:
    LogicalChannelMimeData(const Ost::DPreset &preset, const Ost::TIAddr &channel);
    ~LogicalChannelMimeData() override;

    const Ost::DPreset &preset() const { return *m_preset; }
    const Ost::TIAddr &channel() const { return m_channel; }

private:
    std::unique_ptr<Ost::DPreset> m_preset;
    Ost::TIAddr m_channel;
};

} // namespace Tav
