#pragma once

// The style sheet draws a group box's title inset from its left edge, which Qt's size hint of the box does
// not count, so a box in a tight row cuts its own title. Installed on the application, the fitter gives every
// group box, when it is polished, at least the width its title needs.

#include <QObject>

class QGroupBox;

namespace OstGui {

class GroupBoxTitleFitter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The title's width with the sheet's inset and padding (8 + 3 + 3 logical pixels) and the frame.
    static int titleWidth(const QGroupBox &box);
    // Raises the box's minimum width to titleWidth, within its maximum width.
    static void fit(QGroupBox &box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Once per application; later calls do nothing.
void installGroupBoxTitleFitter();

} // namespace OstGui
