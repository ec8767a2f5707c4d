#pragma once

// The signal-flow diagram of one input: blocks for the input, its master/room EQ and, per output it feeds,
// the crossover, channel EQ with delay, limiter and speaker, joined by curves in the plots' colours. Clicking
// a block makes its component the active one; a group makes several blocks light and act as one. GUI thread
// only.

#include <QGraphicsObject>
#include <QGraphicsView>
#include <QList>
#include <QMetaType>
#include <QPicture>
#include <QString>

class QGraphicsScene;

namespace SignalFlow {

// kind: 0 none, 1 input, 2 master/room EQ (index: input), 3 crossover, 4 channel EQ with delay, 5 limiter,
// 6 output channel (channel block and speaker together); 3 to 6 are indexed by output.
struct ComponentId
{
    int kind = 0;
    int index = 0;

    bool operator==(const ComponentId &other) const { return kind == other.kind && index == other.index; }
    bool operator!=(const ComponentId &other) const { return !(*this == other); }
};

enum ElementState
{
    Normal = 0,
    Hovered = 1,
    Active = 2
};

} // namespace SignalFlow

Q_DECLARE_METATYPE(SignalFlow::ComponentId)

// A rounded block centred on its position, with a text and an optional picture below it.
class SignalFlowElement : public QGraphicsObject
{
    Q_OBJECT

public:
    SignalFlowElement(const QString &text, const SignalFlow::ComponentId &componentId);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;

    // Scene points at the middle of the left and the right edge.
    QPointF inputPoint() const;
    QPointF outputPoint() const;

    void setActive(bool active);
    // No signal: the group's way to light its other members.
    void setInternalState(SignalFlow::ElementState state);
    void setPicture(const QPicture &picture);
    void makeSelectable();

    QString text() const { return m_text; }
    SignalFlow::ElementState state() const { return m_state; }
    SignalFlow::ComponentId componentId() const { return m_id; }
    const QPicture &picture() const { return m_picture; }

Q_SIGNALS:
    void clicked(SignalFlow::ComponentId componentId);
    void internalStateChanged(SignalFlow::ElementState newState);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    void hoverTo(SignalFlow::ElementState state);

    QString m_text;
    SignalFlow::ElementState m_state = SignalFlow::Normal;
    QRectF m_rect;
    QPicture m_picture;
    SignalFlow::ComponentId m_id;
};

class AbstractSignalFlowGroup
{
public:
    virtual ~AbstractSignalFlowGroup() = default;
    virtual void addElement(SignalFlowElement *element) = 0;
    virtual void setActive(bool active) = 0;
    virtual SignalFlow::ComponentId componentId() const = 0;
};

// Blocks that light and click as one component; draws nothing and owns none of them.
class InvisibleSignalFlowGroup : public QObject, public AbstractSignalFlowGroup
{
    Q_OBJECT

public:
    InvisibleSignalFlowGroup(const SignalFlow::ComponentId &componentId, QObject *parent = nullptr);

    void addElement(SignalFlowElement *element) override;
    void setActive(bool active) override;
    SignalFlow::ComponentId componentId() const override { return m_id; }

    const QList<SignalFlowElement *> &members() const { return m_members; }

Q_SIGNALS:
    void clicked(SignalFlow::ComponentId componentId);

private:
    QList<SignalFlowElement *> m_members;
    SignalFlow::ComponentId m_id;
};

class AbstractSignalFlowDiagram : public QGraphicsView
{
    Q_OBJECT

public:
    explicit AbstractSignalFlowDiagram(QWidget *parent = nullptr);

    QSize sizeHint() const override;

    SignalFlowElement *addSelectableElement(const QString &text, const QPointF &position,
                                            const SignalFlow::ComponentId &id);
    InvisibleSignalFlowGroup *addGroup(const SignalFlow::ComponentId &id);
    SignalFlowElement *addGroupedElement(const QString &text, const QPointF &position,
                                         AbstractSignalFlowGroup *group, const SignalFlow::ComponentId &id);
    QGraphicsPathItem *addConnection(const SignalFlowElement *from, const SignalFlowElement *to,
                                     const QPen &pen);

    bool hasComponent(const SignalFlow::ComponentId &id) const;
    void setKindEnabled(int kind, bool enabled);
    // Only for an id that a selectable block carries.
    void setComponentPicture(const SignalFlow::ComponentId &id, const QPicture &picture);

    SignalFlow::ComponentId activeComponent() const { return m_active; }
    QGraphicsScene *flowScene() const { return m_scene; }
    const QList<SignalFlowElement *> &allElements() const { return m_allElements; }
    // The first block of any kind carrying the id; null when none does.
    SignalFlowElement *element(const SignalFlow::ComponentId &id) const;

Q_SIGNALS:
    void activeComponentChanged(SignalFlow::ComponentId id);

public Q_SLOTS:
    // Emits also when the id stays the same.
    void setActiveComponent(SignalFlow::ComponentId componentId);

private:
    QGraphicsScene *m_scene;
    QList<AbstractSignalFlowGroup *> m_groups;
    QList<SignalFlowElement *> m_selectableElements;
    QList<SignalFlowElement *> m_allElements;
    SignalFlow::ComponentId m_active;
};

// One input and the outputs it feeds, one row per output, 75 units apart and centred on the input.
class SignalFlowDiagram1xn : public AbstractSignalFlowDiagram
{
    Q_OBJECT

public:
    using AbstractSignalFlowDiagram::AbstractSignalFlowDiagram;

    // masterEqIndex: the input's number; outputs: the output numbers, one row each in this order.
    void build(int masterEqIndex, const QList<int> &outputs, const QString &inputCaption);
};
