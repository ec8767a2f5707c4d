#pragma once

#include <QList>

// The delay fields of a controller tab: wide enough for every value of their range, however narrow the
// window, so that "208.3 ms" never reads "208.3 m".

class DelayEditor;
class QWidget;

namespace KyrCon {

// Call once the editors' ranges and units are set; the group around them keeps at least `minimumWidth`.
void fitDelayFields(QWidget *group, const QList<DelayEditor *> &editors, int minimumWidth);

} // namespace KyrCon
