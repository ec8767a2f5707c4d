#pragma once

#include <QFrame>

// A pane over its parent (below topOffset rows) that, while active, takes the focus and swallows the parent's
// shortcuts.
class GlassOverlay : public QFrame
{
    Q_OBJECT

public:
    explicit GlassOverlay(QWidget *parent);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    int topOffset() const { return m_topOffset; }
    void setTopOffset(int rows);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyGeometry();

    int m_topOffset = 0;
    bool m_active = false;
};
