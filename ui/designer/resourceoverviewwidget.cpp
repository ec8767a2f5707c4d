/*
 * Shows how much of the DSP's resources the working preset uses and which rules it breaks. Signals
 * from the preset lead either straight to update() or first to updateVisibility(), which picks the
 * meters to show and then ends in update() itself. Each update() builds a new resource set from
 * the preset, feeds the meters through setMeter() and turns the error reports into HTML, so no
 * result is carried over between runs. The signals are connected once, to the preset object that
 * is the working one at construction.
 */
#include "ui/designer/resourceoverviewwidget.h"

#include "core/preset/dpreset.h"
#include "core/preset/presetdescription.h"
#include "core/preset/tiaddr.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "logic/presets/dspresources.h"
#include "logic/presets/outputlayout.h"
#include "ui/editing/abstractpresetmanager.h"
#include "ui/kit/uiconstants.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSet>

namespace {

// The context is spelled out because free functions have no tr() of their own. It equals the class
// name, so translations must be filed under that name; a text without a translation comes back as
// it was passed.
QString trOverview(const char *text)
{
    return QCoreApplication::translate("ResourceOverviewWidget", text);
}

// Context device types whose presets have no input channels to count.
const QSet<int> &typesWithoutInputsMeter()
{
    // Built on the first call and kept from then on, so the returned reference stays valid for
    // callers.
    static const QSet<int> types{141, 147, 128, 150, 129, 156, 130, 131, 133, 134, 72, 176};
    return types;
}

// One below the largest 32-bit int, so only an available amount of exactly 2147483647 counts as
// unlimited in setMeter().
constexpr int unlimitedAbove = 2147483646;

} // namespace

// The manager must not be null and must already have a working preset, since both are used here.
// The child widgets are parented to this box, which deletes them.
ResourceOverviewWidget::ResourceOverviewWidget(AbstractPresetManager *presetManager, QWidget *parent)
    : QGroupBox(parent), m_presetManager(presetManager)
{
    m_status = new QLabel(this);
    m_status->setMinimumHeight(50);
    m_status->setWordWrap(true);
    m_status->setMargin(0);
    m_delayMem = new QProgressBar(this);
    m_firTaps = new QProgressBar(this);
    m_biquads = new QProgressBar(this);
    m_inputs = new QProgressBar(this);
    m_firTaps->setMinimum(0);
    m_biquads->setToolTip(trOverview("Maximum biquads per output"));
    m_firTaps->setToolTip(trOverview("Total number of FIR taps"));
    m_inputs->setToolTip(trOverview("Number of input channels"));
    m_delayMemLabel = new QLabel(trOverview("Delay Mem"), this);
    m_firTapsLabel = new QLabel(trOverview("FIR Taps"), this);
    m_biquadsLabel = new QLabel(trOverview("Biquads"), this);
    m_inputsLabel = new QLabel(trOverview("Inputs"), this);

    auto *grid = new QGridLayout(this);
    grid->addWidget(m_status, 0, 0, 1, 2);
    grid->addWidget(m_delayMemLabel, 1, 0);
    grid->addWidget(m_delayMem, 1, 1);
    grid->addWidget(m_firTapsLabel, 2, 0);
    grid->addWidget(m_firTaps, 2, 1);
    grid->addWidget(m_biquadsLabel, 3, 0);
    grid->addWidget(m_biquads, 3, 1);
    grid->addWidget(m_inputsLabel, 4, 0);
    grid->addWidget(m_inputs, 4, 1);

    // A value change is sorted by its address, a structure change only needs new numbers, and a
    // changed preset may need other meters. The update() called in the lambda is this class's
    // recalculation, which hides QWidget::update().
    Ost::DPreset *preset = m_presetManager->workingPreset();
    connect(preset, &Ost::DPreset::valueChanged, this, &ResourceOverviewWidget::onPresetValueChanged);
    connect(preset, &Ost::DPreset::structureChanged, this, [this] { update(); });
    connect(preset, &Ost::DPreset::presetChanged, this, &ResourceOverviewWidget::updateVisibility);
    // Fills the panel for the first time; without it the meters would stay empty until the
    // preset's first signal.
    updateVisibility();
}

ResourceOverviewWidget::~ResourceOverviewWidget() = default;

// Only a new device type can alter which meters show, so other edits skip that step. The empty
// check must come first, because last() needs an element to return. Both branches end in a
// recalculation.
void ResourceOverviewWidget::onPresetValueChanged(const Ost::TIAddr &addr)
{
    if (!addr.isEmpty() && addr.last().tag == QLatin1String("device-type-id"))
        updateVisibility();
    else
        update();
}

// Biquads show for type 6500 and the crossover type, delay memory for 6500 alone, and inputs by
// device type instead of preset type. The FIR meter is not touched and so stays visible. Each
// label must be switched together with its bar.
void ResourceOverviewWidget::updateVisibility()
{
    const Ost::DPreset &preset = *m_presetManager->workingPreset();
    const int t = preset.presetTypeId();
    const bool biquads = t == 6500 || t == Tav::DspResourceSet::xoverPresetType;
    m_biquads->setVisible(biquads);
    m_biquadsLabel->setVisible(biquads);
    m_delayMem->setVisible(t == 6500);
    m_delayMemLabel->setVisible(t == 6500);
    const bool inputs = !typesWithoutInputsMeter().contains(Tav::contextDeviceTypeId(preset));
    m_inputs->setVisible(inputs);
    m_inputsLabel->setVisible(inputs);
    update();
}

void ResourceOverviewWidget::update()
{
    const Ost::DPreset *preset = m_presetManager->workingPreset();
    // The row is handed on only for an address without a source: row 3 then goes in as 3, while
    // with a source set it becomes -1.
    const Kyr::PresetAddr addr = m_presetManager->workingPresetAddr();
    const Tav::DspResourceSet resources(preset, m_presetManager->presetList(),
                                        addr.source == nullptr ? addr.row : -1);
    const int t = preset->presetTypeId();
    setMeter(m_firTaps, resources.firTaps());
    if (t == 6500 || t == Tav::DspResourceSet::xoverPresetType)
        setMeter(m_biquads, resources.biquads());
    if (t == 6500) {
        setMeter(m_inputs, resources.inputs());
        setMeter(m_delayMem, resources.delayMemory());
    }
    m_status->setText(buildStatusText(preset->collectFromDescription(), resources.hasDuplicateXoverPreset()));
}

void ResourceOverviewWidget::setMeter(QProgressBar *meter, const Tav::AbstractResource &resource)
{
    setMeter(meter, resource.used(), resource.available());
}

// The maximum has to be set before the value, since QProgressBar ignores a value outside its
// current range. Below 90 % the style is normal, from 90 % to 100 % high, and above that over: 89
// of 100 is normal, 90 and 100 are high, 101 is over.
void ResourceOverviewWidget::setMeter(QProgressBar *meter, int used, int available)
{
    // A maximum of 0 would make the bar a busy indicator; nothing available is full at any use.
    meter->setMaximum(qMax(available, 1));
    // Dividing as double keeps the fraction. With nothing available the ratio is chosen by hand: 0
    // used gives 0.0 and the normal style, 5 used gives 2.0 and so the over style.
    const double ratio = available > 0 ? double(used) / double(available) : (used > 0 ? 2.0 : 0.0);
    if (ratio < 0.9) {
        meter->setStyleSheet(OstGui::resourceUsageStyleNormal());
        meter->setValue(used);
    } else if (ratio <= 1.0) {
        meter->setStyleSheet(OstGui::resourceUsageStyleHigh());
        meter->setValue(used);
    } else {
        meter->setStyleSheet(OstGui::resourceUsageStyleOver());
        // The bar is filled to its end, because setValue() would ignore the real, larger number
        // and leave the old one standing.
        meter->setValue(meter->maximum());
    }
    // The text carries the real numbers even when the bar is capped, so 120 of 100 reads "120 /
    // 100". An unlimited resource shows only what is used.
    meter->setFormat(available > unlimitedAbove ? QStringLiteral("%1").arg(used)
                                                : QStringLiteral("%1 / %2").arg(used).arg(available));
}

// Each report becomes one table row, worded by its kind and by the last tag of its first address;
// the remaining addresses appear only through describeReport().
QString ResourceOverviewWidget::buildStatusText(const QList<Ost::PresetErrorReport> &reports, bool duplicateIds)
{
    QString text = QStringLiteral("<table>");
    int rows = 0;
    const auto addRow = [&](const QString &message) {
        text += QStringLiteral("<tr><td><img src=\"://resources/warning_16x14.png\"/></td><td>") + message +
                QStringLiteral("</td></tr>");
        ++rows;
    };
    for (const Ost::PresetErrorReport &report : reports) {
        // value(0) yields a default-constructed address when a report has none, and the empty
        // check on the next line then leaves the tag empty, so such a report falls through to the
        // general wording.
        const Ost::TIAddr first = report.addresses.value(0);
        const QString lastTag = first.isEmpty() ? QString() : first.last().tag;
        // indexOf gives the index of the output element, not its position.
        const int out = first.indexOf(QStringLiteral("output")) + 1;
        if (report.kind == 1) {
            if (lastTag == QLatin1String("speaker-component-id"))
                addRow(trOverview("Illegal Component ID"));
            else if (lastTag == QLatin1String("product-line-id"))
                addRow(trOverview("Illegal Product Line ID"));
            else if (lastTag == QLatin1String("preset-id"))
                addRow(trOverview("Illegal Preset ID"));
            else if (lastTag == QLatin1String("fir-latency"))
                addRow(trOverview("Inconsistent latency value on Out %1").arg(out));
            else
                addRow(describeReport(report));
        } else if (report.kind == 3) {
            // Output numbers are shown counting from one, so index 2 reads "Out 3". Other tags are
            // named by their whole address.
            if (lastTag == QLatin1String("target-delay"))
                addRow(QStringLiteral("\"Target Latency\" (Out %1) is out of range.").arg(out));
            else
                addRow(first.toString() + trOverview(" out of recommended range."));
        } else {
            addRow(describeReport(report));
        }
    }
    // Added after the reports and counted like them, so duplicates alone are enough to produce the
    // table.
    if (duplicateIds)
        addRow(trOverview("Duplicate IDs"));
    // Without rows the opened table is dropped and the heading returned in its place.
    if (rows == 0)
        return QStringLiteral("<h3 align=center>No range violations</h3>");
    return text + QStringLiteral("</table>");
}

// The fallback for reports without wording of their own. Kind 4 with two addresses gives "Preset
// Error Code 4: first: second"; without addresses only the code remains.
QString ResourceOverviewWidget::describeReport(const Ost::PresetErrorReport &report)
{
    QString text = trOverview("Preset Error Code %1").arg(report.kind);
    for (const Ost::TIAddr &addr : report.addresses)
        text += QStringLiteral(": ") + addr.toString();
    return text;
}
