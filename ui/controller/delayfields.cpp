#include "ui/controller/delayfields.h"

#include "ui/editing/delayeditor.h"

#include <QAbstractSpinBox>

#include <algorithm>

namespace KyrCon {

void fitDelayFields(QWidget *group, const QList<DelayEditor *> &editors, int minimumWidth)
{
    // A spin box's size hint holds the longer of its range's ends with prefix, suffix and buttons, but not the
    // two pixels either side that its line edit keeps free; a read-only box drawn as a read-out needs them.
    for (DelayEditor *editor : editors)
        for (QAbstractSpinBox *box : editor->findChildren<QAbstractSpinBox *>())
            box->setMinimumWidth(box->sizeHint().width() + 4);
    // A minimum width set on the group would hide its layout's.
    group->setMinimumWidth(std::max(minimumWidth, group->minimumSizeHint().width()));
}

} // namespace KyrCon
