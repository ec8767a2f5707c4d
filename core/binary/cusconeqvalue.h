#pragma once

// EQ values of a custom control: one band list shared by reference count, so that copies are cheap and travel
// inside QVariant.

#include <QMetaType>
#include <QVector>

#include <memory>

namespace Ost {

struct CusConEqBand
{
    double frequency = 1000.0; // Hz
    int eqType = 4;            // 0 … 10, as "eqtype"
    double quality = 0.7;
    double gain = 0.0; // dB
    bool active = false;

    bool operator==(const CusConEqBand &o) const
    {
        return frequency == o.frequency && eqType == o.eqType && quality == o.quality && gain == o.gain &&
               active == o.active;
    }
    bool operator!=(const CusConEqBand &o) const { return !(*this == o); }
};

class CusConEqValue
{
public:
    CusConEqValue() : m_bands(std::make_shared<const QVector<CusConEqBand>>()) {}
    explicit CusConEqValue(const QVector<CusConEqBand> &bands)
        : m_bands(std::make_shared<const QVector<CusConEqBand>>(bands))
    {
    }

    const QVector<CusConEqBand> &bands() const { return *m_bands; }

    // Same length and every band equal field by field.
    bool operator==(const CusConEqValue &o) const { return *m_bands == *o.m_bands; }
    bool operator!=(const CusConEqValue &o) const { return !(*this == o); }

private:
    std::shared_ptr<const QVector<CusConEqBand>> m_bands;
};

} // namespace Ost

Q_DECLARE_METATYPE(Ost::CusConEqValue)
