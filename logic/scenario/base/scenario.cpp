/*
 * Ties the single scenario row to its user excitation spectra. The list model feeds the
 * repository, and a reset of the model empties the repository's cache. A reload renews the row
 * first and the spectra second, and then announces itself.
 */
#include "logic/scenario/base/scenario.h"

#include "core/dsp/excitationspectrum.h"
#include "logic/persistence/measurementlistmodel.h"
#include "logic/scenario/base/abstractscenariodb.h"
#include "logic/speakerlib/excitationrepo.h"

#include <QDir>

namespace Tav {

Scenario::Scenario(const QSqlDatabase &database, const QString &resourceDir, QObject *parent)
    : Ost::SqlSingeltonTable(database, QStringLiteral("scenario"), parent),
      m_excitationModel(new MeasurementListModel(QStringLiteral("excitation_spectra"), database, this)),
      m_excitationRepo(std::make_unique<ExcitationRepo>(
          QDir(resourceDir).filePath(QStringLiteral("excitation_spectra")), m_excitationModel))
{
    // The cache is emptied before the signal goes out, so a listener that asks for a spectrum at
    // once gets none cached from the old rows.
    connect(m_excitationModel, &MeasurementListModel::modelReset, this, [this] {
        m_excitationRepo->clearCache();
        Q_EMIT excitationRepoUpdated();
    });
}

Scenario::~Scenario() = default;

void Scenario::reload()
{
    clearCache();
    // If this throws, the spectra are not refreshed and reloaded is not emitted.
    loadColumns(AbstractScenarioDb::basicScenarioColumns());
    m_excitationModel->refresh();
    Q_EMIT reloaded();
}

std::shared_ptr<const Ost::ExcitationSpectrum> Scenario::excitationSpectrum()
{
    // The column is declared TEXT, so the id is converted here; text that is not a number gives id
    // 0.
    return m_excitationRepo->spectrum(value(QStringLiteral("excitation_spectrum")).toInt());
}

} // namespace Tav
