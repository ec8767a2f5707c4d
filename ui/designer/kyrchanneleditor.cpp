/*
 * Builds six rows of a routing box, a phase button and a label, and binds them to a preset's
 * hardware output addresses through a UiPresetConnector. setPreset replaces the connector and its
 * bindings; refill rebuilds the choices from the preset's physical output count and then reloads
 * the bound values. Signals of the preset lead back to refill, so the choices follow the preset.
 */
#include "ui/designer/kyrchanneleditor.h"

#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"
#include "logic/presets/outputlayout.h"
#include "ui/editing/uipresetconnector.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

namespace {

QString trKyr(const char *text)
{
    return QCoreApplication::translate("KyrChannelEditor", text);
}

} // namespace

KyrChannelEditor::KyrChannelEditor(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(trKyr("Form"));
    resize(196, 192);
    auto *grid = new QGridLayout(this);
    const QIcon phaseIcon(QStringLiteral(":/resources/mono/col-2b1803/phaseinvert32.png"));
    // Names and labels count from 1, rows and list positions from 0: chBox_1 sits in row 0, is
    // m_boxes.at(0) and is bound to hardwareoutput index 0.
    for (int i = 1; i <= hardwareOutputCount; ++i) {
        auto *box = new QComboBox(this);
        box->setObjectName(QStringLiteral("chBox_%1").arg(i));
        auto *phase = new QToolButton(this);
        phase->setObjectName(QStringLiteral("phaseButton_%1").arg(i));
        phase->setCheckable(true);
        phase->setIcon(phaseIcon);
        phase->setToolTip(trKyr("Phase Invert"));
        auto *label = new QLabel(trKyr("→ HWOut %1").arg(i), this);
        label->setObjectName(QStringLiteral("label_%1").arg(i));
        grid->addWidget(box, i - 1, 0);
        grid->addWidget(phase, i - 1, 1);
        grid->addWidget(label, i - 1, 2);
        m_boxes.append(box);
        m_phaseButtons.append(phase);
        m_labels.append(label);
    }
}

KyrChannelEditor::~KyrChannelEditor() = default;

void KyrChannelEditor::setPreset(Ost::DPreset *preset)
{
    // Without this, a replaced preset would still trigger refills, and setting the same preset
    // again would double them.
    if (m_preset)
        disconnect(m_preset, nullptr, this, nullptr);
    m_preset = preset;
    auto *connector = new UiPresetConnector(preset);
    connector->setParent(this);
    // As a child the old connector would otherwise live on until the widget itself is destroyed.
    if (m_connector && m_connector != connector)
        delete m_connector;
    m_connector = connector;
    for (int i = 0; i < hardwareOutputCount; ++i) {
        const Ost::TIAddr base{"device", "hardwareoutput", i};
        const Ost::TIAddr map = base.child(QStringLiteral("output-map"));
        // The label gets the address of the box beside it, so showIfValueState judges both by the
        // same value.
        UiPresetConnector::setAddress(m_labels.at(i), map);
        m_connector->bindWithState(m_boxes.at(i), map, showIfValueState);
        // The stored value is one below the box index, with -1 for "Off": index 0 gives -1 and
        // index 3 ("Out 3") gives 2, and back again. An empty box has index -1, which would give
        // -2 and is held at -1.
        m_connector->setValueConverters(
            m_boxes.at(i), [](const QVariant &index) { return QVariant(qMax(index.toInt() - 1, -1)); },
            [](const QVariant &value) { return QVariant(value.toInt() + 1); });
        m_connector->bindWithState(m_phaseButtons.at(i), base.child(QStringLiteral("phase-inversion")),
                                   showIfValueState);
        m_connector->setElementStateFunction(m_labels.at(i), showIfValueState);
    }
    connect(preset, &Ost::DPreset::presetChanged, this, &KyrChannelEditor::refill);
    connect(preset, &Ost::DPreset::structureChanged, this, [this](const Ost::TIAddr &parentAddr) {
        if (parentAddr == Ost::TIAddr{"device"})
            refill();
    });
    refill();
}

void KyrChannelEditor::refill()
{
    if (!m_preset)
        return;
    const int outputs = Tav::physicalOutputCount(*m_preset);
    for (QComboBox *box : qAsConst(m_boxes)) {
        // Emptying and filling changes the box's index; unblocked, that could be written to the
        // preset as a new routing.
        const QSignalBlocker block(box);
        box->clear();
        box->addItem(trKyr("Off"));
        for (int n = 1; n <= outputs; ++n)
            box->addItem(trKyr("Out %1").arg(n));
    }
    // Filling leaves each box on "Off". The reload has to follow, because a stored value can only
    // be selected once its entry exists.
    m_connector->reload();
}
