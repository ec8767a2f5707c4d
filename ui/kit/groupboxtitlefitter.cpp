/*
 * Widens group boxes that are too narrow for their title. One filter object on the application
 * sees the events of all widgets and reacts when a group box is polished, because only then is the
 * style sheet's font in effect for measuring.
 */
#include "ui/kit/groupboxtitlefitter.h"

#include "ui/kit/guihelpers.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>

#include <algorithm>

namespace OstGui {

int GroupBoxTitleFitter::titleWidth(const QGroupBox &box)
{
    // A width of 0 makes fit leave an untitled box as it is.
    if (box.title().isEmpty())
        return 0;
    // Inset, padding on both sides and the frame on both sides.
    return box.fontMetrics().horizontalAdvance(box.title()) + dpiScaled(8 + 3 + 3 + 2);
}

void GroupBoxTitleFitter::fit(QGroupBox &box)
{
    // With a title of 100 pixels at scale 1 the need is 116; a maximum width of 90 lowers it to
    // 90. A larger minimum that is already set stays.
    const int needed = std::min(titleWidth(box), box.maximumWidth());
    if (box.minimumWidth() < needed)
        box.setMinimumWidth(needed);
}

bool GroupBoxTitleFitter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish) {
        if (auto *box = qobject_cast<QGroupBox *>(watched))
            fit(*box);
    }
    return QObject::eventFilter(watched, event);
}

void installGroupBoxTitleFitter()
{
    // The filter is a direct child of the application, so finding one there shows that it is
    // already installed.
    if (!qApp || qApp->findChild<GroupBoxTitleFitter *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new GroupBoxTitleFitter(qApp));
}

} // namespace OstGui
