/*
 * Keeps a parsed preset and an identity beside each stored row of a preset table, in two vectors
 * indexed by row. select fills them and then validates every row in a second pass; the outcome
 * goes into containers keyed by preset id, from which data takes icon and colour. Edits replace or
 * change the parsed preset, validate it and then write its enciphered XML through the model's row
 * buffer. A new preset takes two steps, appendEmptyRow and then insertPreset. movePreset writes to
 * the database directly, so the new order shows only after the next select.
 */
#include "logic/persistence/presetlistsqlmodel.h"

#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/preset/presetcipher.h"
#include "core/preset/presetcontext.h"
#include "core/preset/presetkey.h"
#include "logic/look/itemlook.h"
#include "logic/presets/dspresources.h"
#include "logic/presets/presetrepair.h"
#include "logic/presets/presetutils.h"
#include "resources/appresources.h"

#include <QBuffer>
#include <QDebug>
#include <QIcon>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <stdexcept>

namespace Tav {

namespace {

// The counterpart of presetXmlFromStored, through which select and plainXmlAt read the column.
QByteArray storedForm(const Ost::DPreset &preset)
{
    return Ost::encryptPreset(preset.toXml(), Ost::presetKeyText());
}

const QIcon &warningIcon()
{
    // Built at the first call and then kept; the resources are initialised before the icon's path
    // is used.
    static const QIcon icon = [] {
        ostInitAppResources();
        return QIcon(QStringLiteral(":/resources/warning_16x14.png"));
    }();
    return icon;
}

} // namespace

PresetListSqlModel::PresetListSqlModel(const QString &table, const Ost::DeviceConfigRepo *repository,
                                       std::shared_ptr<Ost::PresetContext> context, QObject *parent,
                                       const QSqlDatabase &database)
    : QSqlTableModel(parent, database), m_repository(repository), m_context(std::move(context))
{
    // The table name must be set first, since the column lookup reads it back through tableName().
    setTable(table);
    detectPosColumn();
}

PresetListSqlModel::~PresetListSqlModel() = default;

void PresetListSqlModel::detectPosColumn()
{
    // Cleared first so that a repeated lookup can also lose the column; a table that does not
    // exist yields no rows and leaves it false.
    m_hasPosColumn = false;
    QSqlQuery query(database());
    query.exec(QStringLiteral("PRAGMA table_info(%1);").arg(tableName()));
    while (query.next()) {
        if (query.value(QStringLiteral("name")).toString() == QLatin1String("pos"))
            m_hasPosColumn = true;
    }
}

void PresetListSqlModel::refreshTable()
{
    // Setting the same name again makes Qt read the table's columns anew.
    setTable(tableName());
    detectPosColumn();
}

QString PresetListSqlModel::orderByClause() const
{
    // Qt appends this to the SELECT it builds, so it decides which row number a preset gets.
    return m_hasPosColumn ? QStringLiteral("ORDER BY pos") : QStringLiteral("ORDER BY id");
}

void PresetListSqlModel::checkRow(int row) const
{
    // The bound is the parsed list and not rowCount(): with three stored rows and one appended row
    // still pending, row 3 throws.
    if (row < 0 || row >= int(m_parsed.size()))
        throw std::out_of_range("preset list row " + std::to_string(row));
}

QVariant PresetListSqlModel::data(const QModelIndex &index, int role) const
{
    // Rows without a parsed entry, such as a pending one, fall through to the base class. Reports
    // alone give the icon but not the alert colour.
    if (role == Qt::DecorationRole && index.row() < int(m_parsed.size()))
        return hasReports(index.row()) ? QVariant(warningIcon()) : QVariant();
    if (role == Qt::ForegroundRole && index.row() < int(m_parsed.size()))
        return rowProblem(index.row()) != 0 ? QVariant(OstGui::sharedItemLook().alertColour) : QVariant();
    return QSqlTableModel::data(index, role);
}

bool PresetListSqlModel::select()
{
    // A select that failed left the table's columns unknown: this one looks for them again.
    if (QSqlTableModel::record().isEmpty())
        refreshTable();
    // This reset encloses the one of the base class, so views hear of a single reset, which ends
    // when the parsed lists are complete.
    beginResetModel();
    m_overResourceIds.clear();
    // Reports of another project's rows must not outlive it under the same ids.
    m_reports.clear();
    m_parsed.clear();
    m_identities.clear();
    if (!QSqlTableModel::select()) {
        endResetModel();
        return false;
    }
    // Qt loads rows in blocks of 255 when the driver gives no result size, as with SQLite; without
    // this loop later rows would get no parsed entry.
    while (canFetchMore())
        fetchMore();
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        std::unique_ptr<Ost::DPreset> preset;
        // A throwing read and a null result end alike, with an empty entry, so that the vectors
        // keep one slot for each row.
        try {
            QByteArray plain = presetXmlFromStored(QSqlTableModel::data(index(row, xmlColumn)).toByteArray());
            QBuffer buffer(&plain);
            preset = Ost::DPreset::readXml(&buffer, m_repository);
            if (preset)
                preset->setContext(m_context);
        } catch (const std::exception &e) {
            qDebug() << "Stored preset of row" << row << "does not read:" << e.what();
            preset.reset();
        }
        if (!preset)
            qCritical() << "Failed to parse preset at row" << row;
        // setParsed assigns by index, so both slots must exist before it is called.
        m_parsed.emplace_back();
        m_identities.emplace_back();
        setParsed(row, std::move(preset));
    }
    // Runs after the loop because the resource accounting of a row is handed this whole list and
    // may look at the other rows.
    validateAllPresets();
    endResetModel();
    return true;
}

void PresetListSqlModel::validateAllPresets()
{
    for (int row = 0; row < int(m_parsed.size()); ++row) {
        // Caught row by row, so that one failing check does not keep the rows after it from being
        // validated.
        try {
            validatePresetAt(m_parsed[size_t(row)].get(), row);
        } catch (const std::exception &e) {
            qCritical() << "Failed to parse preset at row" << row << ":" << e.what();
            // A check may throw after the row's unparsable mark was lifted or its resource state
            // stored. Everything kept for the row is dropped before it is marked again, which
            // leaves problem 2 alone.
            setParsed(row, nullptr);
            m_overResourceIds.remove(idAt(row));
            m_reports.remove(idAt(row));
            markUnparsable(row);
        }
    }
}

void PresetListSqlModel::announceName(int row)
{
    const QModelIndex name = index(row, nameColumn);
    Q_EMIT dataChanged(name, name);
}

void PresetListSqlModel::markUnparsable(int row)
{
    const int id = idAt(row);
    // Signals only on the first marking, so repeated validation of a broken row stays quiet.
    if (!m_unparsableIds.contains(id)) {
        m_unparsableIds.insert(id);
        announceName(row);
    }
}

void PresetListSqlModel::setParsed(int row, std::unique_ptr<Ost::DPreset> preset)
{
    // The identity is read before the move, which leaves the argument empty. A null preset gets a
    // default identity, keeping both vectors in step.
    m_identities[size_t(row)] = preset ? xoverIdentityOf(*preset) : XoverIdentity{};
    m_parsed[size_t(row)] = std::move(preset);
}

const XoverIdentity *PresetListSqlModel::xoverIdentityAt(int row) const
{
    // The pointer leads into the vector and holds only until a row is added or the table is
    // selected again.
    return row >= 0 && row < int(m_identities.size()) ? &m_identities[size_t(row)] : nullptr;
}

// Brings the marks of one row up to date and signals its name cell when they may look different.
// The result covers only the unparsable and resource states: a change in the reports alone is
// signalled but returns false.
bool PresetListSqlModel::validatePresetAt(const Ost::DPreset *preset, int row)
{
    const int id = idAt(row);
    if (!preset) {
        const bool was = m_unparsableIds.contains(id);
        markUnparsable(row);
        return !was;
    }
    const bool wasUnparsable = m_unparsableIds.remove(id);
    const DspResourceSet resources(preset, this, row);
    const bool wasOver = m_overResourceIds.contains(id);
    if (resources.fits())
        m_overResourceIds.remove(id);
    else
        m_overResourceIds.insert(id);
    const bool resourceChanged = wasOver != m_overResourceIds.contains(id);
    const QList<Ost::PresetErrorReport> reports = preset->collectFromDescription();
    // The lists are not compared: two old reports and none now count as a change, as do two before
    // and two now; only none before and none now does not.
    const bool reportsChanged = !m_reports.value(id).isEmpty() || !reports.isEmpty();
    m_reports.insert(id, reports);
    if (resourceChanged) {
        announceName(row);
        return true;
    }
    if (wasUnparsable || reportsChanged) {
        announceName(row);
        return wasUnparsable;
    }
    return false;
}

bool PresetListSqlModel::appendEmptyRow()
{
    const bool inserted = insertRow(rowCount());
    if (inserted)
        m_modified = true;
    return inserted;
}

// The caller owns the copy, and changes to it do not reach the parsed list.
std::unique_ptr<Ost::DPreset> PresetListSqlModel::boundCopy(const Ost::DPreset &preset) const
{
    std::unique_ptr<Ost::DPreset> copy(preset.clone());
    copy->setContext(m_context);
    return copy;
}

bool PresetListSqlModel::insertPreset(const QString &name, const Ost::DPreset &preset)
{
    // The parsed entry goes in before the row is written and lands on the pending row's index:
    // with three stored rows it becomes entry 3, and rowCount() - 1 is 3 as well.
    m_parsed.emplace_back();
    m_identities.emplace_back();
    setParsed(int(m_parsed.size()) - 1, boundCopy(preset));
    QSqlQuery query(database());
    int pos = 0;
    // Positions 0, 1 and 2 give 3. On an empty table MAX yields NULL, which reads as 0.
    if (query.exec(QStringLiteral("SELECT MAX(pos)+1 FROM %1;").arg(tableName())) && query.next())
        pos = query.value(0).toInt();
    else
        qCritical() << "Failed to determine position for inserted preset.";
    QSqlRecord row = record();
    row.setValue(QStringLiteral("name"), name);
    row.setValue(QStringLiteral("xml"), storedForm(preset));
    row.setValue(QStringLiteral("pos"), pos);
    // Leaves the id out of the INSERT, so the database assigns it.
    row.setGenerated(QStringLiteral("id"), false);
    m_modified = false;
    if (setRecord(rowCount() - 1, row) && submitAll())
        return true;
    // Not stored: the row is still the pending one, and the parsed list keeps to the stored rows.
    m_parsed.pop_back();
    m_identities.pop_back();
    m_modified = true;
    return false;
}

bool PresetListSqlModel::writeColumn(int row, const QString &column, const QVariant &value)
{
    // Only the one field goes in: the row's whole record carries the flags of its last write, which mark
    // every field as not to be written, so a second write of the same row would change nothing.
    QSqlField field = record().field(column);
    field.setValue(value);
    field.setGenerated(true);
    QSqlRecord changed;
    changed.append(field);
    if (setRecord(row, changed))
        return true;
    // A refused edit left in the row's buffer would show as stored and block every later edit of the list.
    const QSqlError error = lastError();
    // Reverting may replace the model's error, so it was copied before and is put back afterwards
    // for the caller.
    if (isDirty(index(row, fieldIndex(column))))
        revertRow(row);
    setLastError(error);
    return false;
}

bool PresetListSqlModel::writeStoredXml(int row, const Ost::DPreset &preset)
{
    return writeColumn(row, QStringLiteral("xml"), storedForm(preset));
}

bool PresetListSqlModel::setPresetAt(int row, const Ost::DPreset &preset)
{
    checkRow(row);
    // List and marks are updated before the write, because a write may select the table again. The
    // returned value tells only whether the write went through, not whether the preset passed its
    // checks.
    setParsed(row, boundCopy(preset));
    validatePresetAt(&preset, row);
    return writeStoredXml(row, preset);
}

bool PresetListSqlModel::setNameAt(int row, const QString &name)
{
    return writeColumn(row, QStringLiteral("name"), name);
}

std::unique_ptr<Ost::DPreset> PresetListSqlModel::presetAt(int row, bool applyName) const
{
    checkRow(row);
    const Ost::DPreset *parsed = m_parsed[size_t(row)].get();
    if (!parsed)
        return nullptr;
    std::unique_ptr<Ost::DPreset> copy = boundCopy(*parsed);
    // The name goes into the copy only; the parsed preset keeps the one from its XML.
    if (applyName)
        copy->setValue(Ost::TIAddr{"device", "name"}, nameAt(row), true);
    return copy;
}

std::unique_ptr<Ost::DPreset> PresetListSqlModel::presetOfId(int id, bool applyName) const
{
    const int row = rowOfId(id);
    // An unknown id throws, whereas a known row that did not parse gives null.
    if (row < 0)
        throw std::out_of_range("no preset of id " + std::to_string(id));
    return presetAt(row, applyName);
}

const Ost::DPreset *PresetListSqlModel::cachedPreset(int row) const
{
    checkRow(row);
    // The list keeps ownership; the pointer ends with the next select or the next setPresetAt on
    // this row.
    return m_parsed[size_t(row)].get();
}

int PresetListSqlModel::idAt(int row) const
{
    return QSqlTableModel::data(index(row, idColumn)).toInt();
}

QString PresetListSqlModel::nameAt(int row) const
{
    return QSqlTableModel::data(index(row, nameColumn)).toString();
}

int PresetListSqlModel::rowOfId(int id) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (idAt(row) == id)
            return row;
    }
    return -1;
}

QByteArray PresetListSqlModel::plainXmlAt(int row) const
{
    // Decoded from the stored column and not from the parsed preset, so it can also be asked for
    // rows that did not parse.
    return presetXmlFromStored(QSqlTableModel::data(index(row, xmlColumn)).toByteArray());
}

int PresetListSqlModel::rowProblem(int row) const
{
    const int id = idAt(row);
    // Tested first, since an id can be in both sets: validating a null preset leaves an earlier
    // resource mark in place.
    if (m_unparsableIds.contains(id))
        return 2;
    return m_overResourceIds.contains(id) ? 1 : 0;
}

bool PresetListSqlModel::hasReports(int row) const
{
    return !m_reports.value(idAt(row)).isEmpty();
}

bool PresetListSqlModel::allPresets() const
{
    for (int row = 0; row < rowCount(); ++row) {
        // Error reports do not count here, and a list without rows passes.
        if (rowProblem(row) != 0)
            return false;
    }
    return true;
}

bool PresetListSqlModel::allPresetsParse() const
{
    for (int row = 0; row < rowCount(); ++row) {
        // Rows that exceed the DSP resources still pass, unlike in allPresets.
        if (m_unparsableIds.contains(idAt(row)))
            return false;
    }
    return true;
}

QMultiMap<int, Ost::PresetErrorReport> PresetListSqlModel::repairAllPresets()
{
    QMultiMap<int, Ost::PresetErrorReport> handled;
    for (int row = 0; row < int(m_parsed.size()); ++row) {
        const int id = idAt(row);
        const QList<Ost::PresetErrorReport> reports = m_reports.value(id);
        Ost::DPreset *preset = m_parsed[size_t(row)].get();
        // Reports of a row whose preset did not parse have nothing to repair.
        if (reports.isEmpty() || !preset)
            continue;
        // Works on the parsed preset in place; a row where nothing was repaired is neither
        // validated nor written.
        const QList<Ost::PresetErrorReport> repaired = repairPresetErrors(*preset, reports);
        for (const Ost::PresetErrorReport &report : repaired)
            handled.insert(id, report);
        if (repaired.isEmpty())
            continue;
        // Validated first: writing the row may select the table again, which replaces the parsed presets.
        validatePresetAt(preset, row);
        writeStoredXml(row, *preset);
    }
    return handled;
}

bool PresetListSqlModel::movePreset(int a, int b)
{
    QSqlDatabase db = database();
    // Positions and ids are read from the model beforehand, so the second update still has the old
    // position of the first row.
    const QVariant posA = QSqlTableModel::data(index(a, posColumn));
    const QVariant posB = QSqlTableModel::data(index(b, posColumn));
    const int idA = idAt(a), idB = idAt(b);
    if (!db.transaction()) {
        qCritical() << "Failed moving presets:" << db.lastError().text();
        setLastError(db.lastError());
        return false;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE %1 SET pos=? WHERE ID=?;").arg(tableName()));
    // The positions go in crosswise: with id 10 at 2 and id 11 at 5, id 10 gets 5 and id 11 gets
    // 2. Each exec starts the positional binding over, so the prepared statement serves both.
    for (const auto &[pos, id] : {std::pair<QVariant, int>{posB, idA}, std::pair<QVariant, int>{posA, idB}}) {
        query.addBindValue(pos);
        query.addBindValue(id);
        if (!query.exec()) {
            qCritical() << "Failed moving presets:" << query.lastError().text();
            setLastError(query.lastError());
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        qCritical() << "Failed moving presets:" << db.lastError().text();
        setLastError(db.lastError());
        // A failed commit can leave the transaction open, which would make the next transaction()
        // fail; the error is stored before the rollback.
        db.rollback();
        return false;
    }
    return true;
}

} // namespace Tav
