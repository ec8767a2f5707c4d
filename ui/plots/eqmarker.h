#pragma once

#include <QIcon>
#include <QLabel>

class EqGui;
class QAction;
class QActionGroup;

// The draggable badge of one EQ on the canvas of an EqGui. Its menu switches the EQ and changes its type; the
// eleven type actions are made when the menu first opens.
class EqMarker : public QLabel
{
    Q_OBJECT

public:
    EqMarker(int eqRow, const QIcon &icon, EqGui *plot, QWidget *canvas);
    ~EqMarker() override;

    int eqRow() const { return m_eqRow; }
    int eqType() const { return m_eqType; }
    // Also checks the type action.
    void setEqType(int type);
    bool isHovered() const { return m_hovered; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool on);
    // The pixmap, made when the marker is first placed (most of the 99 never show).
    void ensureLook();
    // The offset of the point the marker stands for: half its size.
    QPoint hotSpot() const;
    QAction *eqAction() const { return m_eqAction; }
    void setEqAction(QAction *action) { m_eqAction = action; }
    // Null until the menu first opened.
    QActionGroup *typeActions() const { return m_typeActions; }
    void createTypeActions();
    void refreshLook();
    // The application's override cursor while the marker is dragged, set once and given back once.
    void overrideCursor(Qt::CursorShape shape);
    void restoreCursor();

protected:
    void changeEvent(QEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int m_eqRow;
    int m_eqType = 9;
    bool m_hovered = false;
    bool m_highlighted = false;
    bool m_cursorOverridden = false;
    bool m_lookMade = false;
    EqGui *m_plot;
    QActionGroup *m_typeActions = nullptr;
    QAction *m_eqAction = nullptr;
    QIcon m_icon;
};
