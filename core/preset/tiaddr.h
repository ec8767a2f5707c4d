#pragma once

// Address of one node of a preset tree: the path below the root, each step a tag and the position among the
// siblings of that tag. In a pattern an index of -1 stands for any index. Value type, cheap to copy, usable on any
// thread.

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <initializer_list>

namespace Ost {

class TIAddr
{
public:
    struct Element
    {
        QString tag;
        qint32 index = 0;

        bool operator==(const Element &o) const { return index == o.index && tag == o.tag; }
        bool operator!=(const Element &o) const { return !(*this == o); }
    };

    // Marker for a wildcard index when a pattern is built from parts.
    struct AnyIndex
    {
    };

    // One item of the parts form: a tag appends {tag, 0}, an int sets the index of the last element, an address
    // appends all of its elements.
    class Part
    {
    public:
        Part(const QString &tag) : m_kind(Tag), m_tag(tag) {}
        Part(const char *tag) : m_kind(Tag), m_literal(tag) {}
        Part(QLatin1String tag) : m_kind(Tag), m_tag(tag) {}
        Part(int index) : m_kind(Index), m_index(index) {}
        Part(const TIAddr &addr) : m_kind(Addr), m_addr(&addr) {}

    protected:
        explicit Part(AnyIndex) : m_kind(Any) {}

    private:
        friend class TIAddr;
        int elementCount() const;
        enum Kind { Tag, Index, Addr, Any };
        Kind m_kind;
        QString m_tag;
        const char *m_literal = nullptr; // converted when applied
        int m_index = 0;
        const TIAddr *m_addr = nullptr;
    };

    class PatternPart : public Part
    {
    public:
        using Part::Part;
        PatternPart(AnyIndex a) : Part(a) {}
    };

    TIAddr() = default;
    TIAddr(std::initializer_list<Part> parts);

    // One pattern built from parts; AnyIndex sets the index of the last element to -1.
    static QList<TIAddr> pattern(std::initializer_list<PatternPart> parts);

    // Derived addresses; the receiver is unchanged. parent(), withIndex() need a non-empty address and
    // withTagIndex() an address holding the tag: otherwise TreeItemAddressError.
    TIAddr child(const QString &tag, int index = 0) const;
    TIAddr parent() const;
    TIAddr withIndex(int index) const;
    TIAddr withTagIndex(const QString &tag, int index) const;
    TIAddr withoutFirst(int count = 1) const;
    TIAddr operator+(const TIAddr &other) const;

    bool operator==(const TIAddr &other) const { return m_elements == other.m_elements; }
    bool operator!=(const TIAddr &other) const { return !(*this == other); }
    bool operator<(const TIAddr &other) const;

    bool startsWith(const TIAddr &prefix) const;
    bool containsTag(const QString &tag) const;
    // Index of the first element with the tag, -1 when there is none.
    int indexOf(const QString &tag) const;

    bool isEmpty() const { return m_elements.isEmpty(); }
    int size() const { return m_elements.size(); }
    const Element &at(int i) const { return m_elements.at(i); }
    const Element &first() const { return m_elements.first(); }
    const Element &last() const { return m_elements.last(); }
    const QVector<Element> &elements() const { return m_elements; }
    void append(const QString &tag, int index = 0) { m_elements.append(Element{tag, index}); }

    // "/tag[index]" per element; the empty address gives "".
    QString toString() const;
    // Parse errors throw TreeItemAddressError.
    static TIAddr fromString(const QString &text);
    static QList<TIAddr> patternsFromString(const QString &text);

private:
    void applyPart(const Part &part);
    // The tag as a QString; repeated texts at the same address (literals) reuse one shared string. The
    // reference is valid until the next call on the same thread.
    static const QString &tagFromLiteral(const char *tag);

    QVector<Element> m_elements;
};

// Some pattern has the address's length and matches it element by element (tag equal, index -1 or equal).
bool anyPatternMatches(const QList<TIAddr> &patterns, const TIAddr &addr);
// Some pattern is at least as long as the address and its leading elements match the address.
bool anyPatternStartsWith(const QList<TIAddr> &patterns, const TIAddr &addr);

uint qHash(const TIAddr &addr, uint seed = 0);

} // namespace Ost

Q_DECLARE_METATYPE(Ost::TIAddr)
