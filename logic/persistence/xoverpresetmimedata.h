#pragma once

#include <QMimeData>
#include <QVector>

#include <memory>

namespace Ost {
class Device;
} // namespace Ost

namespace Tav {

class AbstractPresetDb;

// Crossover presets dragged from the library: the definition database they come from (shared, so that the
// drag may outlive the library's model) and their rows in its preset list.
class XoverPresetMimeData : public QMimeData
{
    Q_OBJECT

public:
    // Text "<Xover-Presets "model name": row, row, …>".
    XoverPresetMimeData(std::shared_ptr<AbstractPresetDb> database, const QVector<int> &rows);
    ~XoverPresetMimeData() override;

    // Whether the database's project settings name the device's type; false for a null device.
    bool isForDeviceType(const Ost::Device *device) const;
    std::shared_ptr<AbstractPresetDb> database() const { return m_database; }
    QVector<int> rows() const { return m_rows; }

private:
    std::shared_ptr<AbstractPresetDb> m_database;
    QVector<int> m_rows;
};

} // namespace Tav
