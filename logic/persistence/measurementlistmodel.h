#pragma once

#include "core/dsp/sampledresponse.h"

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QString>

namespace Tav {

// Ids and names of a measurement table ("SELECT id, name FROM <table> ORDER BY id"; column 0 id, column 1
// name), with the operations that add, import, copy, read and remove single measurements by id. Each row
// holds one response as .spk bytes, which come from outside: a blob that does not read gives the empty
// response. Every row is fetched after each refresh. Failures are logged; nothing throws. GUI thread only.
class MeasurementListModel : public QSqlQueryModel
{
    Q_OBJECT

public:
    static constexpr double defaultMeasurementVoltage = 2.83; // V

    MeasurementListModel(const QString &table, const QSqlDatabase &database, QObject *parent = nullptr);
    ~MeasurementListModel() override;

    // The first channel of the stored data; the empty 48000 Hz response for a row without readable data.
    virtual Ost::SampledResponse response(int id);
    virtual double offsetMs(int id);
    virtual double measurementVoltage(int id);

    void refresh();
    Ost::SampledResponse spkData(int id);
    QByteArray readSpkBlob(int id);
    static Ost::SampledResponse decodeSpk(const QByteArray &bytes);
    // Onset of response(id), kept until the next refresh.
    double arrivalDelayMs(int id);

    // The new row in this list's numbering, or -1 when nothing was stored.
    int addMeasurement(const QString &name, const Ost::SampledResponse &response);
    // The new row's id, or -1.
    int insertMeasurement(const QString &name, const QByteArray &spk, double offsetMs, double voltage);
    // Copies a row of the same table of another database; its version decides whether it has voltages.
    int measurement(const QSqlDatabase &source, int id, int sourceFileVersion);
    // One row per channel; the row of the last one, or -1 when the file does not read (rows read before
    // stay).
    int importSpkFiles(const QString &path);
    QString nameOfId(int id) const;
    int rowOfId(int id) const;
    void removeMeasurement(int id);
    void setMeasurementVoltage(int id, double volts);

    const QString &tableName() const { return m_table; }

Q_SIGNALS:
    void measurementVoltageChanged(int rowId, double value);

private:
    double realOfId(const QString &column, int id);

    QString m_table;
    QHash<int, double> m_arrivalDelays;
    QSqlDatabase m_database;
};

// The list with a built-in flat measurement as row 0 (id 0, "Flat, 94 dB"), so that one can always be chosen;
// stored rows follow from row 1.
class DefaultFlatMeasurementListModel : public MeasurementListModel
{
    Q_OBJECT

public:
    DefaultFlatMeasurementListModel(const QString &table, const QSqlDatabase &database,
                                    QObject *parent = nullptr);
    ~DefaultFlatMeasurementListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Ost::SampledResponse response(int id) override;
    double offsetMs(int id) override;
    double measurementVoltage(int id) override;
};

} // namespace Tav
