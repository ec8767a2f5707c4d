/*
 * Shows one EQ as an icon on the plot's canvas and offers a menu to switch it and change its type.
 * The marker keeps only its look, hover state and last known type; placement and model access
 * belong to EqGui. Enter and leave events update the look first and then tell the plot, which asks
 * the markers which of them is active.
 */
#include "ui/plots/eqmarker.h"

#include "core/dsp/eqtype.h"
#include "logic/look/itemlook.h"
#include "ui/plots/eqgui.h"
#include "ui/plots/eqguiplotpicker.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>

namespace {

// The index is the type number, so the order must match the type ids 0 to 10 used by EqGui and the
// model.
const char *const kEqTypeTexts[] = {
    QT_TRANSLATE_NOOP("EqMarker", "Low Pass 6"),    QT_TRANSLATE_NOOP("EqMarker", "Low Pass 12"),
    QT_TRANSLATE_NOOP("EqMarker", "High Pass 6"),   QT_TRANSLATE_NOOP("EqMarker", "High Pass 12"),
    QT_TRANSLATE_NOOP("EqMarker", "Bell"),          QT_TRANSLATE_NOOP("EqMarker", "Low Shelf 6"),
    QT_TRANSLATE_NOOP("EqMarker", "Low Shelf 12"),  QT_TRANSLATE_NOOP("EqMarker", "High Shelf 6"),
    QT_TRANSLATE_NOOP("EqMarker", "High Shelf 12"), QT_TRANSLATE_NOOP("EqMarker", "Allpass 6"),
    QT_TRANSLATE_NOOP("EqMarker", "Allpass 12"),
};

} // namespace

EqMarker::EqMarker(int eqRow, const QIcon &icon, EqGui *plot, QWidget *canvas)
    : QLabel(canvas), m_eqRow(eqRow), m_plot(plot), m_icon(icon)
{
    static const int registered = qRegisterMetaType<Ost::Eqtype>("Ost::Eqtype");
    Q_UNUSED(registered)
    // The pixmap is made when the marker is first placed: most of the 99 markers never show.
    hide();
}

EqMarker::~EqMarker()
{
    restoreCursor();
}

// The actions are made when the first menu opens and kept afterwards; until then setEqType() only
// stores the type.
void EqMarker::createTypeActions()
{
    if (m_typeActions)
        return;
    m_typeActions = new QActionGroup(this);
    m_typeActions->setExclusive(true);
    for (int type = 0; type <= 10; ++type) {
        auto *action = new QAction(tr(kEqTypeTexts[type]), m_typeActions);
        action->setCheckable(true);
        action->setChecked(type == m_eqType);
        action->setProperty("typeId", QVariant::fromValue(Ost::Eqtype(type)));
        // triggered comes from a user's choice but not from setChecked(), so setEqType() causes no
        // write.
        connect(action, &QAction::triggered, this, [this, type] { m_plot->writeMarkerType(this, type); });
    }
}

void EqMarker::setEqType(int type)
{
    m_eqType = type;
    if (!m_typeActions)
        return;
    const QList<QAction *> actions = m_typeActions->actions();
    if (type >= 0 && type < actions.size())
        actions.at(type)->setChecked(true);
    else if (QAction *checked = m_typeActions->checkedAction())
        checked->setChecked(false);
}

// Sets only the flag; the pixmap follows with the next refreshLook().
void EqMarker::setHighlighted(bool on)
{
    m_highlighted = on;
}

QPoint EqMarker::hotSpot() const
{
    const QSize hint = sizeHint();
    return QPoint(qRound(hint.width() / 2.0), qRound(hint.height() / 2.0));
}

void EqMarker::ensureLook()
{
    if (!m_lookMade)
        refreshLook();
}

void EqMarker::refreshLook()
{
    m_lookMade = true;
    const OstGui::ItemLook &look = OstGui::sharedItemLook();
    if ((m_hovered || m_highlighted) && isEnabled()) {
        setPixmap(m_icon.pixmap(look.activeIconSize, QIcon::Active));
        setMargin(0);
    } else {
        setPixmap(m_icon.pixmap(look.iconSize, QIcon::Normal));
        // The margin makes up for the smaller icon: with sizes 24 and 16 it is 4, so both looks
        // are 24 wide. The hot spot thus stays put and the marker does not jump on hover.
        setMargin((look.activeIconSize - look.iconSize) / 2);
    }
    resize(sizeHint());
    update();
}

// The flag allows one cursor per marker, so repeated calls cannot leave extra entries on the
// application's stack.
void EqMarker::overrideCursor(Qt::CursorShape shape)
{
    if (m_cursorOverridden)
        return;
    m_cursorOverridden = true;
    QApplication::setOverrideCursor(QCursor(shape));
}

void EqMarker::restoreCursor()
{
    if (!m_cursorOverridden)
        return;
    m_cursorOverridden = false;
    QApplication::restoreOverrideCursor();
}

void EqMarker::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        refreshLook();
        restoreCursor();
    }
    QLabel::changeEvent(event);
}

void EqMarker::enterEvent(QEvent *event)
{
    m_hovered = true;
    refreshLook();
    m_plot->markerHoverChanged();
    if (EqGuiPlotPicker *picker = m_plot->picker())
        picker->refresh();
    QLabel::enterEvent(event);
}

void EqMarker::leaveEvent(QEvent *event)
{
    m_hovered = false;
    refreshLook();
    m_plot->markerHoverChanged();
    QLabel::leaveEvent(event);
}

void EqMarker::contextMenuEvent(QContextMenuEvent *event)
{
    // Check marks are brought in line with the model before the menu shows them. The menu does not
    // own the actions, so they outlive it.
    m_plot->updateEqActions();
    createTypeActions();
    QMenu menu(this);
    if (m_eqAction)
        menu.addAction(m_eqAction);
    menu.addSeparator();
    menu.addActions(m_typeActions->actions());
    menu.exec(event->globalPos());
}
