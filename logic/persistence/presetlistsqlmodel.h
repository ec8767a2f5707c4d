#pragma once

// The presets of a project database ("presets": id, name, xml, pos), each row's stored preset parsed, checked
// and held against the device's DSP resources. The validation state is kept by preset id, so that it survives
// reordering; a row whose preset does not parse or does not check keeps its row and is reported (problem 2),
// never fatal. Stored XML is enciphered with the preset key. GUI thread only, like the connection.

#include "core/preset/presetdescription.h"
#include "logic/presets/dspresources.h"
#include "logic/presets/presetrowsource.h"

#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QSet>
#include <QSqlTableModel>

#include <memory>
#include <vector>

namespace Ost {
class DeviceConfigRepo;
class DPreset;
class PresetContext;
} // namespace Ost

namespace Tav {

class PresetListSqlModel : public QSqlTableModel, public PresetRowSource
{
    Q_OBJECT

public:
    static constexpr int idColumn = 0;
    static constexpr int nameColumn = 1;
    static constexpr int xmlColumn = 2;
    static constexpr int posColumn = 3;

    PresetListSqlModel(const QString &table, const Ost::DeviceConfigRepo *repository,
                       std::shared_ptr<Ost::PresetContext> context, QObject *parent,
                       const QSqlDatabase &database);
    ~PresetListSqlModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Reads every row and parses, checks and accounts each; false only when the table does not read.
    bool select() override;
    QString orderByClause() const override;
    // Sets the table again after a schema upgrade changed it.
    void refreshTable();

    bool appendEmptyRow();
    // Fills the row appendEmptyRow added; on failure that row stays pending, with lastError set.
    bool insertPreset(const QString &name, const Ost::DPreset &preset);
    bool setPresetAt(int row, const Ost::DPreset &preset);
    bool setNameAt(int row, const QString &name);
    // Rows must be rows of the parsed list (std::out_of_range otherwise). A copy bound to the list's context;
    // none when the row did not parse. applyName puts the row's name into the copy, cut to its item.
    std::unique_ptr<Ost::DPreset> presetAt(int row, bool applyName) const;
    std::unique_ptr<Ost::DPreset> presetOfId(int id, bool applyName) const;
    const Ost::DPreset *cachedPreset(int row) const override;
    int idAt(int row) const;
    QString nameAt(int row) const override;
    int rowOfId(int id) const;
    QByteArray plainXmlAt(int row) const;
    // 2: did not parse; 1: does not fit the DSP resources; 0: neither.
    int rowProblem(int row) const;
    bool hasReports(int row) const;
    bool allPresets() const;
    bool allPresetsParse() const;
    // Whether the row's state changed; null for a row that did not parse.
    bool validatePresetAt(const Ost::DPreset *preset, int row);
    void validateAllPresets();
    // Swaps the pos values of the rows in one transaction; false, changing nothing and with lastError set,
    // when a statement fails.
    bool movePreset(int a, int b);
    // Repairs what the rules allow in every row with reports and a parsed preset; by preset id the reports
    // handled. Repaired rows are written back and validated again.
    QMultiMap<int, Ost::PresetErrorReport> repairAllPresets();
    bool isModified() const { return m_modified; }
    void clearModified() { m_modified = false; }

    // The parsed rows, which the resource accounting walks.
    int presetRowCount() const override { return int(m_parsed.size()); }
    const XoverIdentity *xoverIdentityAt(int row) const override;

private:
    void detectPosColumn();
    void checkRow(int row) const;
    // False, with the error kept and the row showing its stored value again, when the write is refused.
    bool writeColumn(int row, const QString &column, const QVariant &value);
    bool writeStoredXml(int row, const Ost::DPreset &preset);
    std::unique_ptr<Ost::DPreset> boundCopy(const Ost::DPreset &preset) const;
    void markUnparsable(int row);
    void announceName(int row);
    void setParsed(int row, std::unique_ptr<Ost::DPreset> preset);

    const Ost::DeviceConfigRepo *m_repository;
    std::shared_ptr<Ost::PresetContext> m_context;
    bool m_modified = false;
    bool m_hasPosColumn = false;
    std::vector<std::unique_ptr<Ost::DPreset>> m_parsed;
    // Read once per parsed preset, for the duplicate walks of the resource accounting.
    std::vector<XoverIdentity> m_identities;
    QHash<int, QList<Ost::PresetErrorReport>> m_reports;
    QSet<int> m_overResourceIds;
    QSet<int> m_unparsableIds;
};

} // namespace Tav
