#pragma once

// Stand-in: the scenario's virtual matrix (device 1, category 2), the default source of loudspeaker inputs
// through its one output "vm.direct". Its preset and the source-mix check come later. GUI thread only.

#include "logic/scenario/deviceobject.h"

namespace Tav {

class VirtualMatrixObject : public DeviceObject
{
    Q_OBJECT

public:
    VirtualMatrixObject(DevicesModel *model, const QSqlRecord &row);
    ~VirtualMatrixObject() override;

    QStringList outputPortIds() override;
    QIcon icon() override;

Q_SIGNALS:
    // A column of its preset changed.
    void somethingChangedOnPreset(const QString &column);
};

} // namespace Tav
