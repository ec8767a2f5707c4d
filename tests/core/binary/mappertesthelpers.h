#pragma once

// Helpers of the image-mapper tests: little-endian fields of an image, item values set by tag, and preset XML
// compared with the children in the order of their family rules.

#include "core/preset/dpreset.h"
#include "core/preset/itemproperties.h"
#include "core/preset/treeitem.h"

#include <QByteArray>
#include <QStringList>
#include <QtEndian>

#include <algorithm>

namespace OstTest {

inline quint8 u8(const QByteArray &b, int at)
{
    return quint8(b.at(at));
}
inline quint16 u16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}
inline quint32 u32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}
inline void put16(QByteArray &b, int at, quint16 v)
{
    qToLittleEndian<quint16>(v, b.data() + at);
}
inline void put32(QByteArray &b, int at, quint32 v)
{
    qToLittleEndian<quint32>(v, b.data() + at);
}

inline void set(Ost::TreeItem *item, const QString &tag, const QVariant &v, int n = 0)
{
    item->child(tag, n)->setValue(v);
}
// Enumerations by their text.
inline void setEnum(Ost::TreeItem *item, const QString &tag, const QString &text, int n = 0)
{
    Ost::TreeItem *c = item->child(tag, n);
    c->setBinaryValue(c->itemProperties()->indexOfValue(text));
}

// Children in the order of their family rules, so that trees built in another order compare as XML.
inline void sortByRules(Ost::TreeItem *item)
{
    const auto &rules = item->itemProperties()->childRules();
    auto rank = [&](const Ost::TreeItem *c) {
        for (size_t i = 0; i < rules.size(); ++i)
            if (rules[i].child == c->itemProperties())
                return int(i);
        return int(rules.size());
    };
    QList<Ost::TreeItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [&](const Ost::TreeItem *a, const Ost::TreeItem *b) { return rank(a) < rank(b); });
    for (Ost::TreeItem *c : children) {
        c->detachFromParent();
        item->appendChild(c);
        sortByRules(c);
    }
}

inline QByteArray sortedXml(const Ost::DPreset &p)
{
    std::unique_ptr<Ost::DPreset> copy(p.clone());
    sortByRules(copy->deviceItem());
    return copy->toXml();
}

inline QStringList &loggedLines()
{
    static QStringList lines;
    return lines;
}

// The lines a call logs (debug, warning and above), the call's exceptions passed on.
template<typename F> QStringList loggedBy(F &&f)
{
    loggedLines().clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { loggedLines().append(text); });
    try {
        f();
    } catch (...) {
        qInstallMessageHandler(previous);
        throw;
    }
    qInstallMessageHandler(previous);
    return loggedLines();
}

} // namespace OstTest
