/*
 * Connects a lambda to a member-function signal and appends a tuple of the arguments for each
 * emission, in order, until the log is destroyed.
 */
#pragma once

// Records the emissions of one signal (QtTest's spy without linking QtTest). Use from the object's thread.

#include <QObject>

#include <tuple>
#include <type_traits>
#include <vector>

template<typename... Args>
class SignalLog
{
public:
    using Call = std::tuple<Args...>;

    template<typename Obj, typename Cls, typename... SigArgs>
    SignalLog(Obj *sender, void (Cls::*signal)(SigArgs...))
    {
        m_connection = QObject::connect(sender, signal, [this](SigArgs... args) { m_calls.emplace_back(args...); });
    }
    // The lambda holds a pointer to this log, so a connection left in place would write into a
    // destroyed vector.
    ~SignalLog() { QObject::disconnect(m_connection); }
    SignalLog(const SignalLog &) = delete;
    SignalLog &operator=(const SignalLog &) = delete;

    int size() const { return int(m_calls.size()); }
    const Call &at(int i) const { return m_calls.at(size_t(i)); }
    const std::vector<Call> &calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    QMetaObject::Connection m_connection;
    std::vector<Call> m_calls;
};

// Decay turns a parameter such as const QString & into QString, so the tuples hold copies and not
// references.
template<typename Obj, typename Cls, typename... SigArgs>
SignalLog(Obj *, void (Cls::*)(SigArgs...)) -> SignalLog<std::decay_t<SigArgs>...>;
