/*
 * Shows the facts of one measurement and rates its fitness with an icon and a tool tip.
 * setMeasurementRow caches the values of the chosen measurement, and updateDisplay turns them, the
 * microphone distance and the preset's sampling rate into texts and a status; preset changes run
 * it again on the cached values. The voltage travels both ways: onVoltageEdited writes edits to
 * the model and onVoltageChanged takes over changes made there. An id of 0 means that no
 * measurement is chosen.
 */
#include "ui/editing/measurementinfodisplay.h"

#include "core/dsp/itemfilters.h"
#include "core/dsp/sampledresponse.h"
#include "core/preset/dpreset.h"
#include "logic/persistence/measurementlistmodel.h"
#include "ui/kit/guihelpers.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>

#include <algorithm>

namespace {

const QString kBlockPicture = QStringLiteral("://resources/mono/block32.png");
const QString kWarningPicture = QStringLiteral("://resources/mono/warning32.png");
const QString kCheckPicture = QStringLiteral("://resources/mono/check32.png");

// Rounds to one decimal: 44100 gives "44.1 kHz" and 48000 gives "48.0 kHz". QString::number
// ignores the locale, so the separator is a point.
QString rateText(double hz)
{
    return QString::number(hz / 1000.0, 'f', 1) + QStringLiteral(" kHz");
}

QString msText(double ms)
{
    return QString::number(ms, 'f', 1) + QStringLiteral(" ms");
}

// A title that wraps at its words when the tab has no room for it on one line.
QLabel *titleLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    OstGui::wrapAtWords(label);
    return label;
}

// At least `least` pixels wide, and never narrower than the value it shows (a minimum width would cut it).
class ValueLabel : public QLabel
{
public:
    ValueLabel(const QString &text, int least, QWidget *parent) : QLabel(text, parent), m_least(least) {}
    // The label's own hint fits the current text, so the larger of the two wins: with a least
    // width of 50, a hint of 30 becomes 50 and a hint of 72 stays 72.
    QSize minimumSizeHint() const override
    {
        QSize size = QLabel::minimumSizeHint();
        size.setWidth(std::max(size.width(), m_least));
        return size;
    }
    // Keeps the preferred size from falling below the minimum in either direction.
    QSize sizeHint() const override { return minimumSizeHint().expandedTo(QLabel::sizeHint()); }

private:
    int m_least;
};

// With the default of 0 for least, the text alone decides the minimum width.
QLabel *valueLabel(const QString &name, const QString &text, QWidget *parent, int least = 0)
{
    auto *label = new ValueLabel(text, least, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

// Either pointer may be null; its connections are then left out. The display starts without a
// measurement until setMeasurementRow is called.
MeasurementInfoDisplay::MeasurementInfoDisplay(Tav::MeasurementListModel *measurements, Ost::DPreset *preset,
                                               QWidget *parent)
    : QFrame(parent), m_measurements(measurements), m_preset(preset)
{
    setObjectName(QStringLiteral("MeasurementInfoDisplay"));
    setFrameShape(QFrame::StyledPanel);
    // As high as its titles need at the width it gets: a fixed height would cut the wrapped ones.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    QFont f = font();
    f.setWeight(QFont::Normal);
    setFont(f);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setVerticalSpacing(3);
    grid->setContentsMargins(3, 3, 3, 3);

    m_statusIcon = new QLabel(this);
    m_statusIcon->setObjectName(QStringLiteral("statusIcon"));
    m_statusIcon->setAlignment(Qt::AlignCenter);
    // Matches the initial id of 0. The icon label must exist by now, because setStatus draws into
    // it.
    setStatus(kBlockPicture);
    grid->addWidget(m_statusIcon, 0, 0, 3, 1);

    m_samplingRateLabel = valueLabel(QStringLiteral("samplingRateLabel"), QStringLiteral("- kHz"), this, 50);
    m_samplesLabel = valueLabel(QStringLiteral("samplesLabel"), QStringLiteral("-"), this, 50);
    m_impulseStartLabel = valueLabel(QStringLiteral("impulseStartLabel"), QStringLiteral("- ms"), this);
    m_offsetLabel = valueLabel(QStringLiteral("offsetLabel"), QStringLiteral("- ms"), this, 50);
    m_voltageBox = new QDoubleSpinBox(this);
    m_voltageBox->setObjectName(QStringLiteral("voltageBox"));
    // Without keyboard tracking, valueChanged waits until typing is finished, so half-typed
    // numbers do not reach the model.
    m_voltageBox->setKeyboardTracking(false);
    m_voltageBox->setMinimum(0.01);
    m_voltageBox->setSingleStep(0.1);
    m_voltageBox->setValue(1.0);
    m_voltageBox->setSuffix(QStringLiteral(" V"));

    grid->addWidget(titleLabel(tr("Sampling Rate:"), this), 0, 1);
    grid->addWidget(m_samplingRateLabel, 0, 2);
    // Takes up the spare width between the two pairs of columns, so titles stay next to their
    // values.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3, 2, 1);
    grid->addWidget(titleLabel(tr("Samples:"), this), 0, 4);
    grid->addWidget(m_samplesLabel, 0, 5);
    grid->addWidget(titleLabel(tr("Impulse Start:"), this), 1, 1);
    grid->addWidget(m_impulseStartLabel, 1, 2);
    grid->addWidget(titleLabel(tr("Impulse Centre:"), this), 1, 4);
    grid->addWidget(m_offsetLabel, 1, 5);
    grid->addWidget(titleLabel(tr("Voltage:"), this), 2, 1);
    grid->addWidget(m_voltageBox, 2, 2);

    // Connected after the initial value is set, so building the box does not count as an edit.
    connect(m_voltageBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &MeasurementInfoDisplay::onVoltageEdited);
    if (m_measurements)
        connect(m_measurements, &Tav::MeasurementListModel::measurementVoltageChanged, this,
                &MeasurementInfoDisplay::onVoltageChanged);
    if (m_preset) {
        connect(m_preset, &Ost::DPreset::presetChanged, this, &MeasurementInfoDisplay::updateDisplay);
        // The signal may concern any value of the preset, but only the sampling rate affects the
        // status. The empty check comes first because last() needs an element.
        connect(m_preset, &Ost::DPreset::valueChanged, this, [this](const Ost::TIAddr &address) {
            if (!address.isEmpty() && address.last().tag == QLatin1String("samplerate"))
                updateDisplay();
        });
    }
}

void MeasurementInfoDisplay::setMeasurementRow(int row)
{
    // A negative row, such as the -1 of a cleared selection, leaves the previous measurement on
    // display.
    if (row < 0 || !m_measurements)
        return;
    // Column 0 carries the id; data that is not a number converts to 0 and so counts as no
    // measurement.
    m_id = m_measurements->index(row, 0).data(Qt::DisplayRole).toInt();
    m_loading = true;
    // Clears m_loading on every way out of the method. While it is set, onVoltageEdited ignores
    // the valueChanged signals caused by the setValue calls below, which would otherwise write the
    // loaded voltage back.
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_loading};
    if (m_id != 0) {
        const Ost::SampledResponse response = m_measurements->response(m_id);
        m_sampleRate = response.grid.sampleRate;
        m_samples = response.grid.binCount;
        m_offsetMs = m_measurements->offsetMs(m_id);
        m_impulseStartMs = m_measurements->arrivalDelayMs(m_id);
        m_voltageBox->setEnabled(true);
        m_voltageBox->setValue(m_measurements->measurementVoltage(m_id));
    } else {
        m_voltageBox->setEnabled(false);
        m_voltageBox->setValue(0.0);
    }
    updateDisplay();
}

// The distance is given as a time so that it can be compared with the impulse start: sound needs
// about 2.9 ms for one metre.
void MeasurementInfoDisplay::setMeasurementDistance(double distanceMs)
{
    m_distanceMs = distanceMs;
    updateDisplay();
}

// Sets path and pixmap together, so statusPicture() names the icon on show. The tool tip is left
// to the caller.
void MeasurementInfoDisplay::setStatus(const QString &picture)
{
    m_statusPicture = picture;
    m_statusIcon->setPixmap(QPixmap(picture));
}

void MeasurementInfoDisplay::updateDisplay()
{
    if (m_id == 0) {
        m_offsetLabel->setText(QStringLiteral("- ms"));
        m_impulseStartLabel->setText(QStringLiteral("- ms"));
        m_samplesLabel->setText(QStringLiteral("-"));
        m_samplingRateLabel->setText(QStringLiteral("- kHz"));
        setStatus(kBlockPicture);
        return;
    }
    const double presetRate = Ost::presetSampleRate(m_preset);
    m_offsetLabel->setText(msText(m_offsetMs));
    m_impulseStartLabel->setText(msText(m_impulseStartMs));
    m_samplesLabel->setText(QString::number(m_samples));
    m_samplingRateLabel->setText(rateText(m_sampleRate));

    // The limit depends on the measurement's own rate, not the preset's: 8193 samples are enough
    // at 48 kHz but bring a warning at 96 kHz.
    const quint64 minimumSamples = m_sampleRate <= 48000.0 ? 8193 : 16385;
    // The first matching check wins, so only one reason is shown: a 48 kHz measurement with too
    // few samples in a 96 kHz preset reports just the rate. Equal rates pass.
    if (presetRate > m_sampleRate) {
        setStatus(kWarningPicture);
        m_statusIcon->setToolTip(tr("Measurements used for computing FIRs should at least have\nthe sampling rate "
                                    "of the current preset (%1).\n")
                                     .arg(rateText(presetRate)));
    } else if (m_samples < minimumSamples) {
        setStatus(kWarningPicture);
        m_statusIcon->setToolTip(
            tr("At a sampling rate of %1, we recommend using\na measurement with at least %2 samples.\n")
                .arg(rateText(m_sampleRate))
                .arg(minimumSamples));
    } else if (m_distanceMs > m_impulseStartMs) {
        // Sound cannot arrive before it has covered the distance, so a start at 2.0 ms contradicts
        // a distance of 2.9 ms.
        setStatus(kWarningPicture);
        m_statusIcon->setToolTip(tr("The detected offset is smaller than\nthe specified microphone distance."));
    } else {
        setStatus(kCheckPicture);
        // Removes the text that an earlier warning may have left.
        m_statusIcon->setToolTip(QString());
    }
}

void MeasurementInfoDisplay::onVoltageEdited(double volts)
{
    if (m_loading || m_id == 0 || !m_measurements)
        return;
    // If the model reports this change back, onVoltageChanged finds the box already at that value
    // and stops there.
    m_measurements->setMeasurementVoltage(m_id, volts);
}

void MeasurementInfoDisplay::onVoltageChanged(int id, double volts)
{
    // Skips other measurements and values the box already shows.
    if (id != m_id || qFuzzyCompare(volts, m_voltageBox->value()))
        return;
    // The box rounds to two decimals by default, so 1.234 becomes 1.23; unblocked, that rounded
    // value would be written to the model as an edit.
    const QSignalBlocker blocker(m_voltageBox);
    m_voltageBox->setValue(volts);
}
