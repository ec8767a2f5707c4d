/*
 * Keeps a calculated curve in step with its inputs. A request asks the invalid dependencies for
 * their results and starts a timer; when it fires and all dependencies are complete, compute()
 * runs and ends in notifyCompleted(). Edits and invalidated dependencies make a complete result
 * invalid, and the queued signal carries this on to dependants, which stay invalid until requested
 * again. A change during a computation marks it stale instead, so its end leads to another round
 * rather than to an announcement.
 */
#include "logic/curves/curvecalculatorbase.h"

#include "core/preset/dpreset.h"

#include <QDebug>
#include <QMetaObject>
#include <QTimer>

#include <exception>

namespace Tav {

CurveCalculatorBase::CurveCalculatorBase(FullCurveId id, Ost::DPreset *preset) : m_id(id)
{
    registerFullCurveIdMetaType();
    enterInvalid();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(1);
    connect(m_timer, &QTimer::timeout, this, &CurveCalculatorBase::checkDependencies);
    if (preset) {
        connect(preset, &Ost::DPreset::valueChanged, this, &CurveCalculatorBase::onPresetItemChanged);
        connect(preset, &Ost::DPreset::structureChanged, this,
                [this](const Ost::TIAddr &parent, Ost::ChangeType, const Ost::TIAddr &) {
                    // Structural changes are matched by their parent address, so isAffectedBy()
                    // sees the parent and not the item added or removed.
                    onPresetItemChanged(parent);
                });
    }
}

CurveCalculatorBase::~CurveCalculatorBase() = default;

int CurveCalculatorBase::state() const
{
    switch (m_state) {
    case CCInvalid:
        return StateInvalid;
    case CCComplete:
        return StateComplete;
    default:
        return StateBusy;
    }
}

FullCurveId CurveCalculatorBase::id() const
{
    return m_id;
}

QString CurveCalculatorBase::stateName(InternalState state)
{
    switch (state) {
    case CCInvalid:
        return QStringLiteral("Invalid");
    case CCWaitingForDependencies:
        return QStringLiteral("WaitingForDependencies");
    case CCScheduledForRecomputation:
        return QStringLiteral("ScheduledForRecomputation");
    case CCActuallyComputing:
        return QStringLiteral("ActuallyComputing");
    case CCComplete:
        return QStringLiteral("Complete");
    }
    return QString();
}

void CurveCalculatorBase::abortComputation() {}

bool CurveCalculatorBase::isAffectedBy(const Ost::TIAddr &)
{
    return true;
}

// Entering Invalid always announces it, also from the constructor: every new calculator tells its
// receivers once, after its builder has returned to the event loop.
void CurveCalculatorBase::enterInvalid()
{
    m_state = CCInvalid;
    // The state changes now and the signal follows later, so a request made in between can already
    // have moved the calculator on when receivers hear of it.
    QMetaObject::invokeMethod(this, "emitInvalidated", Qt::QueuedConnection);
}

void CurveCalculatorBase::enterWaiting()
{
    m_state = CCWaitingForDependencies;
    // Starting a running timer restarts it. The timer is also what gets a calculator going whose
    // dependencies are complete already or that has none, since no completion signal would arrive.
    m_timer->start();
}

void CurveCalculatorBase::postCompleted()
{
    QMetaObject::invokeMethod(this, "emitCompleted", Qt::QueuedConnection);
}

void CurveCalculatorBase::request()
{
    if (m_state != CCInvalid) {
        qDebug().noquote() << "Curve is already in state" << stateName(m_state);
        return;
    }
    requestDependencies();
    enterWaiting();
}

void CurveCalculatorBase::onDependencyInvalidated()
{
    switch (m_state) {
    case CCInvalid:
        break;
    case CCWaitingForDependencies:
    case CCScheduledForRecomputation:
        // No state change is needed, as nothing has been computed from the old input yet or a new
        // round is due anyway; the dependency only has to be asked again.
        requestDependencies();
        break;
    case CCActuallyComputing:
        abortComputation();
        requestDependencies();
        // This state is left only through notifyCompleted(), so an override of abortComputation()
        // must still let the computation end in that call, or the calculator stays busy for good.
        m_state = CCScheduledForRecomputation;
        break;
    case CCComplete:
        enterInvalid();
        break;
    }
}

void CurveCalculatorBase::onDependencyCompleted()
{
    // Waiting starts afresh: the timer restarts, so completions within 1 ms cause one check.
    if (m_state == CCWaitingForDependencies)
        enterWaiting();
}

// Waiting needs no reaction because compute() has not read its inputs yet, and a scheduled
// recomputation will read the new values.
void CurveCalculatorBase::invalidate()
{
    switch (m_state) {
    case CCActuallyComputing:
        m_state = CCScheduledForRecomputation;
        break;
    case CCComplete:
        enterInvalid();
        break;
    default:
        break;
    }
}

void CurveCalculatorBase::notifyCompleted()
{
    switch (m_state) {
    case CCInvalid:
        qCritical() << "CCInvalid: Unexpected notifyCompleted";
        break;
    case CCWaitingForDependencies:
        qCritical() << "CCWaitingForDependencies: Unexpected notifyCompleted";
        break;
    case CCScheduledForRecomputation:
        // An input changed while computing: this result is stale, compute again.
        enterWaiting();
        break;
    case CCActuallyComputing:
        m_state = CCComplete;
        postCompleted();
        break;
    case CCComplete:
        qCritical() << "CCComplete: Unexpected notifyCompleted";
        break;
    }
}

void CurveCalculatorBase::addDependency(std::shared_ptr<CurveCalculator> dependency)
{
    connect(dependency.get(), &CurveCalculator::resultInvalidated, this,
            &CurveCalculatorBase::onDependencyInvalidated);
    connect(dependency.get(), &CurveCalculator::resultCompleted, this,
            &CurveCalculatorBase::onDependencyCompleted);
    // The move comes last because both connections need the pointer. The list then keeps the
    // dependency alive as long as this calculator.
    m_dependencies.append(std::move(dependency));
}

void CurveCalculatorBase::requestDependencies()
{
    // Iterates over a copy, so the loop stays valid if a request changes the member list.
    const QList<std::shared_ptr<CurveCalculator>> dependencies = m_dependencies;
    for (const std::shared_ptr<CurveCalculator> &d : dependencies) {
        if (d->state() == StateInvalid)
            d->request();
    }
}

void CurveCalculatorBase::checkDependencies()
{
    for (const std::shared_ptr<CurveCalculator> &d : m_dependencies) {
        // Gives up without restarting the timer; the next completion signal of a dependency starts
        // it again.
        if (d->state() != StateComplete)
            return;
    }
    // Set before compute(), which may call notifyCompleted() at once; in the waiting state that
    // call would only log an error.
    m_state = CCActuallyComputing;
    try {
        compute();
    } catch (const std::exception &e) {
        // Presets from files and devices can lack items or hold values out of range. The curve shows its
        // initial result until the next edit computes it again; dependants and plots go on.
        qCritical().noquote() << "Curve computation failed:" << m_id.toString() << e.what();
        resetResult();
        // If compute() had already notified before it threw, the state has moved on and a second
        // notification would be logged as unexpected.
        if (m_state == CCActuallyComputing || m_state == CCScheduledForRecomputation)
            notifyCompleted();
    }
}

void CurveCalculatorBase::onPresetItemChanged(const Ost::TIAddr &addr)
{
    for (const Ost::TIAddr &watched : qAsConst(watchedAddresses)) {
        if (addr.startsWith(watched)) {
            if (isAffectedBy(addr))
                invalidate();
            // The first watched address that matches decides, so overlapping entries cannot
            // invalidate twice for one edit.
            return;
        }
    }
}

void CurveCalculatorBase::emitCompleted()
{
    Q_EMIT resultCompleted(m_id);
}

void CurveCalculatorBase::emitInvalidated()
{
    Q_EMIT resultInvalidated(m_id);
}

} // namespace Tav
