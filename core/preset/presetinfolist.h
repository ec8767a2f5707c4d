#pragma once

// The preset lists of a device, one per component, as the device reports its occupied preset slots. Decoded
// from and encoded to the devices' 32-byte and 26-byte record formats. A value; never changed after it is
// built.

#include <QByteArray>
#include <QDebug>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVector>

namespace Ost {

class DeviceData;

class PresetInfoList
{
public:
    // Address of one preset slot. Equal when all three bytes are equal; ordered up-clear first, then by bank,
    // then by index.
    struct Index
    {
        quint8 index = 0;
        quint8 up = 0; // any non-zero value counts as set
        quint8 bank = 0;

        bool operator==(const Index &o) const { return index == o.index && up == o.up && bank == o.bank; }
        bool operator!=(const Index &o) const { return !(*this == o); }
        bool operator<(const Index &o) const;
    };

    struct Entry
    {
        Index index;
        Index base; // up is always clear
        QString name;
        int state = 0; // 0, 1 or 2 (2: incompatible with the device's configuration)
        qint32 value = -1;
    };

    using ComponentList = QVector<Entry>;

    static constexpr int Record32Size = 32;
    static constexpr int Record26Size = 26;
    static constexpr int NameSize = 23;

    // Decode count records from the front of data into a new component list; data too short for count records
    // throws Ost::SplitOffParseFailed.
    void addFromBinary32(const QByteArray &data, int count, int reported);
    // strip clears the up flag and the base of every entry.
    void addFromBinary26(const QByteArray &data, int count, int reported, bool strip);
    void addComponentList(const ComponentList &list, int reported);

    // Of the first component list; the 26-byte form leaves out entries in or based on a bank other than 0.
    QByteArray toBinary32() const;
    QByteArray toBinary26() const;

    int componentCount() const { return m_components.size(); }
    // The smallest reported value handed in; -1 while no list was added.
    int reportedMinimum() const { return m_reportedMinimum; }

    // Questions about the first component list. Positions outside it give an empty name or a default index.
    ComponentList firstOrEmpty() const;
    QString nameAt(int position) const;
    Index indexAt(int position) const;
    QString nameOf(const Index &index) const;
    int positionOf(const Index &index) const; // -1 when absent
    QString baseNameAt(int position) const;
    bool containsName(const QString &name) const;

    // Questions about all components.
    int stateAt(int position) const;
    bool isUniform() const;
    Index indexAt(int position, int component) const;
    int listSize(int component) const;
    ComponentList componentList(int component) const;

private:
    const Entry *firstEntry(int position) const;

    QVector<ComponentList> m_components;
    int m_reportedMinimum = -1;
};

uint qHash(const PresetInfoList::Index &index, uint seed = 0);
// PIL::Index(5, up=true, bank=1)
QDebug operator<<(QDebug dbg, const PresetInfoList::Index &index);

// Devices of types above 21 carry up flags in their 26-byte preset records.
bool presetListCarriesUpFlags(const DeviceData &deviceData);

} // namespace Ost

Q_DECLARE_METATYPE(Ost::PresetInfoList)
Q_DECLARE_METATYPE(Ost::PresetInfoList::Index)
