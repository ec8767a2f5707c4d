/*
 * Lists the measurements of one database table and edits them by id. The model holds just ids and
 * names; samples, offsets and voltages are read from the database when asked for. Adding,
 * importing, copying and removing run their own statement and then refresh(), after which rowOfId
 * turns an id into a row. The second class puts a built-in measurement in front by shifting the
 * stored rows by one and answering id 0 itself.
 */
#include "logic/persistence/measurementlistmodel.h"

#include "core/dsp/spkfile.h"
#include "core/preset/outsidefile.h"
#include "logic/look/itemlook.h"
#include "logic/presets/presetutils.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <sstream>

namespace Tav {

namespace {

// Copies the bytes, so the stream outlives the array. The explicit length keeps zero bytes, at
// which a plain C string would end.
std::unique_ptr<std::istream> memoryStream(const QByteArray &bytes)
{
    return std::make_unique<std::istringstream>(std::string(bytes.constData(), std::size_t(bytes.size())),
                                                std::ios::in | std::ios::binary);
}

Ost::SampledResponse channelResponse(const Ost::SpkReader &reader, Ost::CxFloatVector values)
{
    Ost::SampledResponse response;
    response.grid = reader.grid();
    response.values = std::move(values);
    return response;
}

} // namespace

// The table name becomes part of the SQL text in each statement, because SQL cannot bind names as
// parameters. It must therefore be a name the program chose.
MeasurementListModel::MeasurementListModel(const QString &table, const QSqlDatabase &database,
                                           QObject *parent)
    : QSqlQueryModel(parent), m_table(table), m_database(database)
{
    refresh();
}

MeasurementListModel::~MeasurementListModel() = default;

// Resets the model, so rows and indexes held elsewhere no longer count afterwards; ids are what to
// keep. The cached delays go too, since the rows they came from may have changed.
void MeasurementListModel::refresh()
{
    m_arrivalDelays.clear();
    setQuery(QStringLiteral("SELECT id, name FROM %1 ORDER BY id").arg(m_table), m_database);
    // An unfinished result keeps its statement open, which blocks VACUUM INTO and DETACH.
    while (canFetchMore())
        fetchMore();
}

// The overridable way to the samples; spkData reads the table even where a derived class answers
// an id itself.
Ost::SampledResponse MeasurementListModel::response(int id)
{
    return spkData(id);
}

Ost::SampledResponse MeasurementListModel::spkData(int id)
{
    const QByteArray bytes = readSpkBlob(id);
    // An empty blob skips the decoder, so a missing row is logged once and not a second time as
    // unreadable.
    return bytes.isEmpty() ? Ost::SampledResponse() : decodeSpk(bytes);
}

// A row whose blob is NULL also gives empty bytes, but without a message.
QByteArray MeasurementListModel::readSpkBlob(int id)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT spk FROM %1 WHERE id=?").arg(m_table));
    query.addBindValue(id);
    if (!query.exec() || !query.next()) {
        qCritical() << "Couldn't retrieve spk from database.";
        return {};
    }
    return query.value(0).toByteArray();
}

Ost::SampledResponse MeasurementListModel::decodeSpk(const QByteArray &bytes)
{
    // Creating the reader and reading the channel both belong inside the try, so that a read error
    // from either ends as the empty response.
    try {
        Ost::SpkReader reader(memoryStream(bytes));
        return channelResponse(reader, reader.readChannel());
    } catch (const Ost::SpkReadError &error) {
        qWarning() << "Failed to read spk:" << error.what();
        return {};
    }
}

double MeasurementListModel::offsetMs(int id)
{
    return realOfId(QStringLiteral("offset_ms"), id);
}

double MeasurementListModel::measurementVoltage(int id)
{
    return realOfId(QStringLiteral("measurement_voltage"), id);
}

double MeasurementListModel::realOfId(const QString &column, int id)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id=?").arg(column, m_table));
    query.addBindValue(id);
    if (!query.exec() || !query.next()) {
        qCritical() << "Couldn't retrieve" << column << "from db rowId" << id;
        return 0.0;
    }
    return query.value(0).toDouble();
}

// Saves reading and decoding the whole blob at each call. An unreadable row is cached as well, so
// it is not decoded again until the next refresh.
double MeasurementListModel::arrivalDelayMs(int id)
{
    const auto cached = m_arrivalDelays.constFind(id);
    if (cached != m_arrivalDelays.constEnd())
        return cached.value();
    const double delay = response(id).arrivalDelayMs();
    m_arrivalDelays.insert(id, delay);
    return delay;
}

// Answers the id and leaves the list as it was: callers refresh once after their last insert, and
// only then does rowOfId find the row.
int MeasurementListModel::insertMeasurement(const QString &name, const QByteArray &spk, double offsetMs,
                                            double voltage)
{
    QSqlQuery query(m_database);
    query.prepare(
        QStringLiteral("INSERT INTO %1 (name, spk, offset_ms, measurement_voltage) VALUES (?, ?, ?, ?)")
            .arg(m_table));
    // Values are bound by position and must follow the column order of the statement.
    query.addBindValue(name);
    query.addBindValue(spk);
    query.addBindValue(offsetMs);
    query.addBindValue(voltage);
    if (!query.exec()) {
        qCritical() << "Failed inserting measurement" << name << ":" << query.lastError().text();
        return -1;
    }
    return query.lastInsertId().toInt();
}

int MeasurementListModel::addMeasurement(const QString &name, const Ost::SampledResponse &response)
{
    QByteArray bytes;
    try {
        bytes = Ost::spkBytes(response.grid, response.values);
    } catch (const std::exception &error) {
        qWarning() << "Failed to write spk:" << error.what();
        return -1;
    }
    // The stored offset is the energy centroid delay, a different figure from the one
    // arrivalDelayMs answers.
    const int id =
        insertMeasurement(name, bytes, response.energyCentroidDelayMs(), defaultMeasurementVoltage);
    // Needed before rowOfId, which searches only the fetched rows.
    refresh();
    return id < 0 ? -1 : rowOfId(id);
}

// The blob is copied as it stands and not decoded, so one that does not read shows itself only
// when response() is asked for it.
int MeasurementListModel::measurement(const QSqlDatabase &source, int id, int sourceFileVersion)
{
    // Voltages came with version 3.
    const bool hasVoltage = sourceFileVersion >= 3;
    QSqlQuery query(source);
    query.prepare(hasVoltage
                      ? QStringLiteral("SELECT name, spk, offset_ms, measurement_voltage FROM %1 WHERE id=?")
                            .arg(m_table)
                      : QStringLiteral("SELECT name, spk, offset_ms FROM %1 WHERE id=?").arg(m_table));
    query.addBindValue(id);
    if (!query.exec() || !query.next()) {
        qWarning() << "Couldn't import spk from database.";
        return -1;
    }
    // Column 3 exists only in the longer query. Both an older file and a NULL in a newer one end
    // with the default of 2.83 V.
    const QVariant storedVoltage = hasVoltage ? query.value(3) : QVariant();
    const double voltage = storedVoltage.isNull() ? defaultMeasurementVoltage : storedVoltage.toDouble();
    const int newId = insertMeasurement(query.value(0).toString(), query.value(1).toByteArray(),
                                        query.value(2).toDouble(), voltage);
    refresh();
    return newId < 0 ? -1 : rowOfId(newId);
}

// "Left.SPK" with one channel becomes "Left"; with two it becomes "Left (Ch. 1)" and "Left (Ch.
// 2)". Files over maxMeasurementFileBytes are not meant to be read, hence the limit passed along.
int MeasurementListModel::importSpkFiles(const QString &path)
{
    QByteArray bytes;
    QString why;
    if (!Ost::tryReadOutsideFile(path, Ost::maxMeasurementFileBytes, &bytes, &why)) {
        qWarning().noquote() << "Failed to import" << path << ":" << why;
        return -1;
    }
    QString baseName = QFileInfo(path).fileName();
    if (baseName.endsWith(QLatin1String(".spk"), Qt::CaseInsensitive))
        baseName.chop(4);

    // Stays -1 for a file without channels, which then counts as failed.
    int lastId = -1;
    try {
        Ost::SpkReader reader(memoryStream(bytes));
        const int channels = reader.channelCount();
        // Each readChannel() call moves on to the next channel, so it must run exactly once per
        // round.
        for (int channel = 1; channel <= channels; ++channel) {
            const Ost::SampledResponse response = channelResponse(reader, reader.readChannel());
            const double offset = response.energyCentroidDelayMs();
            qDebug() << "Importing measurement" << baseName << "Ch." << channel
                     << ", n_samples:" << response.values.size()
                     << ", sampling rate:" << response.grid.sampleRate << ", offset:" << offset << "ms";
            // A single channel keeps the file's own bytes. Several are each encoded anew as a file
            // of their own, because decodeSpk reads just the first channel of a blob.
            const bool single = channels == 1;
            lastId =
                insertMeasurement(single ? baseName : baseName + QStringLiteral(" (Ch. %1)").arg(channel),
                                  single ? bytes : Ost::spkBytes(response.grid, response.values), offset,
                                  defaultMeasurementVoltage);
            // A failed insert ends the import with -1, though channels stored before it remain.
            if (lastId < 0)
                break;
        }
    } catch (const Ost::SpkReadError &error) {
        qWarning() << "Failed to read spk:" << error.what();
        lastId = -1;
    } catch (const Ost::SpkWriteError &error) {
        qWarning() << "Failed to write spk:" << error.what();
        lastId = -1;
    }
    // Runs after failures too, so that the channels stored before one appear in the list.
    refresh();
    return lastId < 0 ? -1 : rowOfId(lastId);
}

// Goes through the virtual data(), so the list with the built-in row names id 0 as well.
QString MeasurementListModel::nameOfId(int id) const
{
    const int row = rowOfId(id);
    return row < 0 ? QString() : data(index(row, 1)).toString();
}

// Searches the rows one by one in the numbering of the actual class: with the built-in row in
// front, the first stored measurement is row 1.
int MeasurementListModel::rowOfId(int id) const
{
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        if (data(index(row, 0)).toInt() == id)
            return row;
    }
    return -1;
}

// An id that does not exist deletes nothing and is not reported, as the statement itself succeeds.
void MeasurementListModel::removeMeasurement(int id)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE id=?").arg(m_table));
    query.addBindValue(id);
    if (!query.exec())
        qCritical() << "DELETE query failed for id" << id;
    refresh();
}

// Needs no refresh, since the voltage is not among the listed columns; the signal tells listeners
// instead.
void MeasurementListModel::setMeasurementVoltage(int id, double volts)
{
    QSqlQuery query(m_database);
    query.prepare(QStringLiteral("UPDATE %1 SET measurement_voltage=? WHERE id=?").arg(m_table));
    query.addBindValue(volts);
    query.addBindValue(id);
    // An unknown id runs without error but changes no row, so the count is checked before the
    // signal goes out.
    if (query.exec() && query.numRowsAffected() > 0)
        Q_EMIT measurementVoltageChanged(id, volts);
    else
        qCritical() << "Failed setting measurement voltage" << id << volts;
}

DefaultFlatMeasurementListModel::DefaultFlatMeasurementListModel(const QString &table,
                                                                 const QSqlDatabase &database,
                                                                 QObject *parent)
    : MeasurementListModel(table, database, parent)
{
}

DefaultFlatMeasurementListModel::~DefaultFlatMeasurementListModel() = default;

// A valid parent has no children, as this is a flat list; otherwise the built-in row adds one to
// the stored ones.
int DefaultFlatMeasurementListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : MeasurementListModel::rowCount(parent) + 1;
}

QVariant DefaultFlatMeasurementListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // Row 3 here is row 2 of the stored rows, so the index is rebuilt one row higher up.
    if (index.row() > 0)
        return MeasurementListModel::data(MeasurementListModel::index(index.row() - 1, index.column()), role);
    // Column 0 must answer 0, as rowOfId and nameOfId find the built-in row by that id.
    if (role == Qt::DisplayRole)
        return index.column() == 1 ? QVariant(tr("Flat, 94 dB")) : QVariant(0);
    if (role == Qt::ForegroundRole)
        return OstGui::sharedItemLook().weakColour;
    return {};
}

Ost::SampledResponse DefaultFlatMeasurementListModel::response(int id)
{
    if (id != 0)
        return MeasurementListModel::response(id);
    Ost::SampledResponse flat;
    flat.grid = linearFrequencyGrid(96000.0);
    // Each bin is 1 + 0i: the same level throughout and no phase shift.
    flat.values.assign(flat.grid.binCount, {1.0f, 0.0f});
    return flat;
}

// Id 0 is answered here, as asking the table for it would log an error when no such row exists.
double DefaultFlatMeasurementListModel::offsetMs(int id)
{
    return id == 0 ? 0.0 : MeasurementListModel::offsetMs(id);
}

// The built-in row reports 0.0 and not the default of 2.83 V, so callers must be ready for a
// voltage of zero.
double DefaultFlatMeasurementListModel::measurementVoltage(int id)
{
    return id == 0 ? 0.0 : MeasurementListModel::measurementVoltage(id);
}

} // namespace Tav
