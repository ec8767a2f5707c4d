/*
 * Builds, parses, compares and matches paths made of tag and index elements. Part lists go through
 * applyPart(), text goes through one of two regular expressions, and both routes fill the same
 * element vector. Derived addresses are made by copying the receiver and changing the copy, so an
 * address in use elsewhere stays as it was. A pattern is an ordinary address whose index may be
 * -1; that value gets its wildcard meaning in elementMatches(), while ==, < and qHash() treat it
 * as a plain number.
 */
#include "core/preset/tiaddr.h"

#include "core/preset/exception.h"

#include <QRegularExpression>
#include <QStringList>

namespace Ost {

namespace {

// Registered by name so that queued signal connections, which look argument types up by name, can
// carry an address.
const int s_metaTypeId = qRegisterMetaType<Ost::TIAddr>("Ost::TIAddr");

const QRegularExpression &addressPieceExpression()
{
    // Group 2 stays empty when the index is left out; no sign is accepted, so "[-1]" is a parse
    // error.
    static const QRegularExpression re(QStringLiteral("^([\\w-]+)(?:\\[(\\d+)\\])?$"));
    return re;
}

const QRegularExpression &patternPieceExpression()
{
    static const QRegularExpression re(QStringLiteral("^([\\w-]+)(?:\\[(\\d+|\\*)\\])?$"));
    return re;
}

bool elementMatches(const TIAddr::Element &pattern, const TIAddr::Element &e)
{
    // The wildcard works on the pattern's side alone: an index of -1 in e matches just a pattern
    // index of -1.
    return pattern.tag == e.tag && (pattern.index == -1 || pattern.index == e.index);
}

} // namespace

const QString &TIAddr::tagFromLiteral(const char *tag)
{
    // Tags are mostly string literals at the call sites. A small per-thread cache keyed by the text's address
    // saves the allocation of a new string; the content is compared too, since an address may be reused.
    struct Slot
    {
        const char *key = nullptr;
        QString value;
    };
    thread_local Slot cache[64];
    // Drops the low three address bits and picks one of 64 slots: 0x1008 and 0x1208 both land in
    // slot 1, and the later one replaces the earlier.
    Slot &slot = cache[(quintptr(tag) >> 3) & 63];
    if (slot.key == tag) {
        const QChar *c = slot.value.constData();
        const int n = slot.value.size();
        int i = 0;
        for (; i < n; ++i) {
            const uchar b = uchar(tag[i]);
            // Stopping at the terminating 0 keeps the loop inside a shorter text; a non-ASCII byte
            // counts as a mismatch and leads to a new conversion.
            if (b == 0 || b >= 0x80 || c[i].unicode() != b)
                break;
        }
        if (i == n && tag[n] == 0)
            return slot.value;
    }
    slot.key = tag;
    slot.value = QString::fromUtf8(tag);
    return slot.value;
}

TIAddr::TIAddr(std::initializer_list<Part> parts)
{
    int needed = 0;
    for (const Part &p : parts)
        needed += p.elementCount();
    m_elements.reserve(needed);
    for (const Part &p : parts)
        applyPart(p);
}

int TIAddr::Part::elementCount() const
{
    return m_kind == Tag ? 1 : m_kind == Addr ? m_addr->size() : 0;
}

void TIAddr::applyPart(const Part &p)
{
    switch (p.m_kind) {
    case Part::Tag:
        m_elements.append(Element{p.m_literal ? tagFromLiteral(p.m_literal) : p.m_tag, 0});
        break;
    case Part::Addr:
        m_elements += p.m_addr->m_elements;
        break;
    case Part::Index:
    case Part::Any:
        if (m_elements.isEmpty())
            throw TreeItemAddressError(QStringLiteral("Address index given before any tag"));
        // Overwrites the index 0 set with the tag: {"input", 2, "eq", 1} gives /input[2]/eq[1].
        // After an address part it changes that address's last element, in this copy only.
        m_elements.last().index = p.m_kind == Part::Any ? -1 : p.m_index;
        break;
    }
}

QList<TIAddr> TIAddr::pattern(std::initializer_list<PatternPart> parts)
{
    TIAddr a;
    int needed = 0;
    for (const Part &p : parts)
        needed += p.elementCount();
    a.m_elements.reserve(needed);
    for (const Part &p : parts)
        a.applyPart(p);
    return {a};
}

TIAddr TIAddr::child(const QString &tag, int index) const
{
    TIAddr a(*this);
    a.m_elements.append(Element{tag, index});
    return a;
}

TIAddr TIAddr::parent() const
{
    if (m_elements.isEmpty())
        throw TreeItemAddressError(QStringLiteral("The empty address has no parent"));
    TIAddr a(*this);
    a.m_elements.removeLast();
    return a;
}

TIAddr TIAddr::withIndex(int index) const
{
    if (m_elements.isEmpty())
        throw TreeItemAddressError(QStringLiteral("The empty address has no index"));
    TIAddr a(*this);
    a.m_elements.last().index = index;
    return a;
}

TIAddr TIAddr::withTagIndex(const QString &tag, int index) const
{
    // Only the first element with the tag changes: in /matrix[0]/input[1]/output[2]/matrix[0] the
    // tag "matrix" means the leading one.
    for (int i = 0; i < m_elements.size(); ++i) {
        if (m_elements.at(i).tag == tag) {
            TIAddr a(*this);
            a.m_elements[i].index = index;
            return a;
        }
    }
    throw TreeItemAddressError(QStringLiteral("Address \"%1\" has no element %2").arg(toString(), tag));
}

TIAddr TIAddr::withoutFirst(int count) const
{
    TIAddr a;
    if (count <= 0)
        return *this;
    if (count < m_elements.size())
        a.m_elements = m_elements.mid(count);
    return a;
}

TIAddr TIAddr::operator+(const TIAddr &other) const
{
    TIAddr a(*this);
    a.m_elements += other.m_elements;
    return a;
}

// Orders element by element, tag before index, and puts a prefix ahead of its extensions; indices
// compare as numbers, so input[9] comes before input[10] and a wildcard before input[0].
bool TIAddr::operator<(const TIAddr &other) const
{
    const int n = qMin(m_elements.size(), other.m_elements.size());
    for (int i = 0; i < n; ++i) {
        const Element &a = m_elements.at(i);
        const Element &b = other.m_elements.at(i);
        const int c = a.tag.compare(b.tag);
        if (c != 0)
            return c < 0;
        if (a.index != b.index)
            return a.index < b.index;
    }
    return m_elements.size() < other.m_elements.size();
}

bool TIAddr::startsWith(const TIAddr &prefix) const
{
    if (prefix.size() > size())
        return false;
    for (int i = 0; i < prefix.size(); ++i) {
        if (prefix.m_elements.at(i) != m_elements.at(i))
            return false;
    }
    return true;
}

bool TIAddr::containsTag(const QString &tag) const
{
    for (const Element &e : m_elements) {
        if (e.tag == tag)
            return true;
    }
    return false;
}

// A wildcard element also yields -1, so on a pattern the result doesn't tell it from a missing
// tag.
int TIAddr::indexOf(const QString &tag) const
{
    for (const Element &e : m_elements) {
        if (e.tag == tag)
            return e.index;
    }
    return -1;
}

QString TIAddr::toString() const
{
    QString s;
    for (const Element &e : m_elements)
        s += QLatin1Char('/') + e.tag + QLatin1Char('[') + QString::number(e.index) + QLatin1Char(']');
    return s;
}

TIAddr TIAddr::fromString(const QString &text)
{
    if (!text.startsWith(QLatin1Char('/')))
        throw TreeItemAddressError(text, QStringLiteral("must begin with '/'"));
    const QString rest = text.mid(1);
    // An empty piece fails the expression, so "/" and a trailing slash are refused.
    const QStringList pieces = rest.split(QLatin1Char('/'));
    TIAddr a;
    a.m_elements.reserve(pieces.size());
    for (const QString &piece : pieces) {
        const QRegularExpressionMatch m = addressPieceExpression().match(piece);
        if (!m.hasMatch())
            throw TreeItemAddressError(rest, QStringLiteral("TIA parse error"));
        // A missing index means 0: "/input/eq[2]" reads as /input[0]/eq[2].
        int index = 0;
        if (m.capturedLength(2) > 0) {
            bool ok = false;
            index = m.captured(2).toInt(&ok, 10);
            if (!ok) // an index beyond the range of an int names no node
                throw TreeItemAddressError(rest, QStringLiteral("TIA parse error"));
        }
        a.m_elements.append(Element{m.captured(1), index});
    }
    return a;
}

// Patterns are separated by commas with blanks allowed around them; a bad item throws, and then
// the caller gets none of the earlier ones.
QList<TIAddr> TIAddr::patternsFromString(const QString &text)
{
    QList<TIAddr> result;
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString &item : items) {
        const QString trimmed = item.trimmed();
        if (!trimmed.startsWith(QLatin1Char('/')))
            throw TreeItemAddressError(text, QStringLiteral("must start with a '/'"));
        const QString rest = trimmed.mid(1);
        const QStringList pieces = rest.split(QLatin1Char('/'));
        TIAddr a;
        a.m_elements.reserve(pieces.size());
        for (const QString &piece : pieces) {
            const QRegularExpressionMatch m = patternPieceExpression().match(piece);
            if (!m.hasMatch())
                throw TreeItemAddressError(rest, QStringLiteral("TIBA parse error"));
            int index = 0;
            const QString idx = m.captured(2);
            if (idx == QLatin1String("*")) {
                index = -1;
            } else if (!idx.isEmpty()) {
                bool ok = false;
                index = idx.toInt(&ok, 10);
                if (!ok)
                    throw TreeItemAddressError(rest, QStringLiteral("TIBA parse error"));
            }
            a.m_elements.append(Element{m.captured(1), index});
        }
        result.append(a);
    }
    return result;
}

bool anyPatternMatches(const QList<TIAddr> &patterns, const TIAddr &addr)
{
    for (const TIAddr &p : patterns) {
        if (p.size() != addr.size())
            continue;
        bool all = true;
        for (int i = 0; i < p.size() && all; ++i)
            all = elementMatches(p.at(i), addr.at(i));
        if (all)
            return true;
    }
    return false;
}

bool anyPatternStartsWith(const QList<TIAddr> &patterns, const TIAddr &addr)
{
    for (const TIAddr &p : patterns) {
        // Asks whether a match can lie at or below addr: /input[*]/eq[*] accepts /input[1], but
        // the longer /input[1]/eq[0]/gain[0] is refused by length. The empty address passes as
        // soon as there is a pattern.
        if (p.size() < addr.size())
            continue;
        bool all = true;
        for (int i = 0; i < addr.size() && all; ++i)
            all = elementMatches(p.at(i), addr.at(i));
        if (all)
            return true;
    }
    return false;
}

uint qHash(const TIAddr &addr, uint seed)
{
    uint h = seed;
    // The factor 31 makes element order count. The "::" is needed because the qHash of this
    // namespace hides the global one, and an int, unlike QString, brings no argument-dependent
    // lookup.
    for (const TIAddr::Element &e : addr.elements())
        h = h * 31u + (qHash(e.tag, seed) ^ ::qHash(e.index, seed));
    return h;
}

} // namespace Ost
