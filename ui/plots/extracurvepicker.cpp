/*
 * Scales a chosen measurement, filters it on request and reports through curveChanged() when the
 * result may differ. extraCurve() keeps no result: it works the curve out from the current state
 * of the widgets at each call. The selection and the check box are coupled, so choosing a row
 * switches the curve on and losing it switches the curve off. While the list is reset, m_resetting
 * suspends that coupling until afterModelReset() has looked the measurement up again by its id.
 */
#include "ui/plots/extracurvepicker.h"

#include "core/binary/presettreeutils.h"
#include "core/dsp/itemfilters.h"
#include "core/preset/dpreset.h"
#include "logic/curves/curveresponse.h"
#include "logic/curves/signalflowsim.h"
#include "logic/persistence/measurementlistmodel.h"
#include "ui/plots/measurementimport.h"
#include "ui/plots/specialitems.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>

#include <cmath>
#include <memory>

ExtraCurvePicker::ExtraCurvePicker(Tav::MeasurementListModel *model, Tav::SignalFlowSim *sim, QWidget *parent)
    : QGroupBox(tr("Extra Curve"), parent), m_model(model), m_sim(sim), m_checkBox(new QCheckBox(this)),
      m_curveSelector(new QComboBox(this)), m_newButton(new QPushButton(this)),
      m_offsetGainBox(new QDoubleSpinBox(this)), m_applyMasterEqBox(new QCheckBox(this)),
      m_applyRoomEqBox(new QCheckBox(this))
{
    setObjectName(QStringLiteral("ExtraCurvePicker"));
    resize(184, 123);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    m_checkBox->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_curveSelector->setObjectName(QStringLiteral("curveSelector"));
    m_newButton->setObjectName(QStringLiteral("newButton"));
    m_newButton->setIcon(QIcon(QStringLiteral(":/resources/mono/plus32.png")));
    m_newButton->setToolTip(tr("Add new Curve from file..."));
    m_newButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_offsetGainBox->setObjectName(QStringLiteral("offsetGainBox"));
    m_offsetGainBox->setDecimals(1);
    m_offsetGainBox->setRange(-99.9, 99.9);
    m_offsetGainBox->setSuffix(QStringLiteral(" dB"));
    m_applyMasterEqBox->setObjectName(QStringLiteral("applyMasterEqBox"));
    m_applyRoomEqBox->setObjectName(QStringLiteral("applyRoomEqBox"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->addWidget(m_checkBox, 0, 0);
    grid->addWidget(m_curveSelector, 0, 1);
    grid->addWidget(m_newButton, 0, 2);
    auto *form = new QFormLayout;
    form->setObjectName(QStringLiteral("formLayout"));
    auto *gainLabel = new QLabel(tr("Offset Gain"), this);
    gainLabel->setObjectName(QStringLiteral("offsetGainLabel"));
    auto *masterLabel = new QLabel(tr("Apply Master EQ"), this);
    masterLabel->setObjectName(QStringLiteral("applyMasterEQLabel"));
    auto *roomLabel = new QLabel(tr("Apply Room EQ"), this);
    roomLabel->setObjectName(QStringLiteral("applyRoomEQLabel"));
    form->addRow(gainLabel, m_offsetGainBox);
    form->addRow(masterLabel, m_applyMasterEqBox);
    form->addRow(roomLabel, m_applyRoomEqBox);
    grid->addLayout(form, 1, 0, 1, 3);

    for (QWidget *w : {static_cast<QWidget *>(m_offsetGainBox), static_cast<QWidget *>(m_applyMasterEqBox),
                       static_cast<QWidget *>(m_applyRoomEqBox)}) {
        w->setEnabled(false);
        connect(m_checkBox, &QCheckBox::toggled, w, &QWidget::setEnabled);
    }

    // The model is set before the selection signal is connected, so the row the combo box picks by
    // itself at the start does not switch the curve on. Column 1 is shown; column 0 holds the id.
    m_curveSelector->setModel(model);
    m_curveSelector->setModelColumn(1);

    if (model)
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                &ExtraCurvePicker::onModelAboutToBeReset);
    connect(m_newButton, &QPushButton::clicked, this, &ExtraCurvePicker::importFile);
    connect(m_curveSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ExtraCurvePicker::onSelectionChanged);
    connect(m_checkBox, &QCheckBox::stateChanged, this, &ExtraCurvePicker::curveChanged);
    connect(m_offsetGainBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ExtraCurvePicker::curveChanged);
    connect(m_applyMasterEqBox, &QCheckBox::stateChanged, this, &ExtraCurvePicker::curveChanged);
    connect(m_applyRoomEqBox, &QCheckBox::stateChanged, this, &ExtraCurvePicker::curveChanged);
    if (sim && sim->preset())
        connect(sim->preset(), &Ost::DPreset::valueChanged, this, &ExtraCurvePicker::onPresetValueChanged);

    // The starting row never reached onSelectionChanged(), so the check box is set here; with an
    // empty list the index is -1 and it is disabled.
    m_checkBox->setEnabled(m_curveSelector->currentIndex() >= 0);
}

void ExtraCurvePicker::importFile()
{
    // Selecting a different row runs onSelectionChanged(), which also switches the curve on; -1
    // leaves the selection as it was.
    const int row = importMeasurementFile(tr("Import Extra Curve"), m_model, this, QStringLiteral("measurementPath"));
    if (row >= 0)
        m_curveSelector->setCurrentIndex(row);
}

// A reset of the list makes the combo box jump to its first row and report it; the user's measurement and
// on/off choice are kept instead, once the combo box is done with the reset.
void ExtraCurvePicker::onModelAboutToBeReset()
{
    if (m_resetting)
        return;
    m_resetting = true;
    const int row = m_curveSelector->currentIndex();
    // A measurement may change its row in a reset, so the id is what finds it again; the old row
    // only tells whether anything was selected.
    m_idBeforeReset = row >= 0 ? m_model->data(m_model->index(row, 0)).toInt() : -1;
    m_rowBeforeReset = row;
    // Connected after the combo box's own connection, so it runs after it.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(m_model, &QAbstractItemModel::modelReset, this, [this, once] {
        disconnect(*once);
        afterModelReset();
    });
}

void ExtraCurvePicker::afterModelReset()
{
    // The model can load in portions; all rows are fetched so that the measurement can be selected
    // wherever it lies.
    while (m_model->canFetchMore(QModelIndex()))
        m_model->fetchMore(QModelIndex());
    const int row = m_rowBeforeReset >= 0 ? m_model->rowOfId(m_idBeforeReset) : -1;
    m_curveSelector->setCurrentIndex(row);
    // Cleared after setCurrentIndex(), whose signal must still be ignored, but before
    // onSelectionChanged(), which would otherwise return at once and leave the curve of a vanished
    // measurement on.
    m_resetting = false;
    if (row < 0)
        onSelectionChanged(row);
    else if (m_checkBox->isChecked())
        Q_EMIT curveChanged();
}

void ExtraCurvePicker::onSelectionChanged(int row)
{
    if (m_resetting)
        return;
    const bool on = row >= 0;
    // One selection gives one signal: it is sent here if the check box already fits, otherwise
    // setChecked() sends it through stateChanged. With the curve off, picking row 3 takes the
    // second way.
    if (on == m_checkBox->isChecked()) {
        Q_EMIT curveChanged();
        return;
    }
    m_checkBox->setEnabled(on);
    m_checkBox->setChecked(on);
}

void ExtraCurvePicker::onPresetValueChanged(const Ost::TIAddr &addr)
{
    // EQ edits matter only while the curve is on and an EQ is applied. With m_input 2, a change
    // below the eq of input 2 is passed on, one below input 3 is not.
    if (!m_checkBox->isChecked() || !(m_applyMasterEqBox->isChecked() || m_applyRoomEqBox->isChecked()))
        return;
    if (addr.containsTag(QStringLiteral("input")) && addr.containsTag(QStringLiteral("eq")) &&
        addr.indexOf(QStringLiteral("input")) == m_input)
        Q_EMIT curveChanged();
}

void ExtraCurvePicker::setInput(int input)
{
    m_input = input;
    Q_EMIT curveChanged();
}

bool ExtraCurvePicker::isChecked() const
{
    return m_checkBox->isChecked();
}

Ost::SampledResponse ExtraCurvePicker::extraCurve() const
{
    if (!m_checkBox->isChecked() || !m_model)
        return Ost::SampledResponse();
    const int id = m_model->data(m_model->index(m_curveSelector->currentIndex(), 0)).toInt();
    Ost::SampledResponse r = m_model->response(id);
    // The constant is ln(10)/20, which turns decibels into an amplitude factor: 20 dB gives 10, -6
    // dB about 0.5.
    const float g = float(std::exp(m_offsetGainBox->value() * 0.1151292546497023));
    for (auto &v : r.values)
        v *= g;
    const bool master = m_applyMasterEqBox->isChecked();
    const bool room = m_applyRoomEqBox->isChecked();
    // Without an EQ the curve needs no preset, so this return comes before the check for the
    // input.
    if (!master && !room)
        return r;

    const Ost::DPreset *preset = m_sim ? m_sim->preset() : nullptr;
    const Ost::TIAddr path = Ost::inputPath(m_input);
    if (!preset || !preset->contains(path)) {
        qCritical().noquote() << "Missing input channel" << path.toString();
        return Ost::SampledResponse();
    }
    const double fs = Ost::presetSampleRate(preset);
    QList<Ost::TreeItem *> eqs =
        preset->findItems(Ost::TIAddr::pattern({"device", "input", m_input, "eq", Ost::TIAddr::AnyIndex()}));
    // Special items count as room EQ here, the others as master EQ. At most one of the two steps
    // runs, since both boxes being off has already returned; erase() then drops the bands behind
    // end.
    auto end = eqs.end();
    if (!room)
        end = removeSpecialItems(eqs.begin(), end);
    if (!master)
        end = removeNonSpecialItems(eqs.begin(), end);
    eqs.erase(end, eqs.end());
    Tav::applyItemFiltersToCurve(r.values, Tav::gridFrequencies(r.grid), eqs, fs);
    return r;
}
