/*
 * Collects the curves to export from the simulation's routing, waits until the simulation has
 * computed them, then writes one file per group. writeCurves() starts a run, and m_pending marks
 * it as waiting. The run leaves that state through onResultCompleted(), which goes on to
 * writeFiles(), or through onTimeout(), which goes to fail(). Clearing m_pending at that point
 * makes later results and timer events do nothing.
 */
#include "ui/designer/curvewriter.h"

#include "core/dsp/frequencygrid.h"
#include "core/dsp/sampledresponse.h"
#include "core/dsp/spkfile.h"
#include "logic/curves/signalflowsim.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

Tav::FullCurveId curveId(Tav::FullCurveId::Kind kind, Tav::FullCurveId::Direction direction, int index)
{
    Tav::FullCurveId id;
    id.kind = kind;
    id.direction = direction;
    id.index = index;
    return id;
}

// The default opener, replaceable through setStreamOpener(). Binary mode keeps line-end
// translation out of the data, and a failed open gives null, which writeFiles() turns into an
// error.
std::shared_ptr<std::ostream> openFileStream(const QString &path)
{
    auto stream = std::make_shared<std::ofstream>(QFile::encodeName(path).toStdString(),
                                                  std::ios::binary | std::ios::trunc);
    if (!stream->is_open())
        return nullptr;
    return stream;
}

} // namespace

CurveWriter::CurveWriter(Tav::SignalFlowSim *simulation, QObject *parent)
    : QObject(parent), m_simulation(simulation), m_openStream(&openFileStream), m_timeout(new QTimer(this))
{
    m_timeout->setSingleShot(true);
    m_timeout->setInterval(timeoutMs);
    connect(m_timeout, &QTimer::timeout, this, &CurveWriter::onTimeout);
    rebuildCurveList();
    connect(m_simulation, &Tav::SignalFlowSim::routingChanged, this, &CurveWriter::rebuildCurveList);
    connect(m_simulation, &Tav::SignalFlowSim::resultCompleted, this, &CurveWriter::onResultCompleted);
}

CurveWriter::~CurveWriter() = default;

// The first insert argument is a map key, the group that becomes one file, and not a position.
// Without input EQ only groups 2, 4 and 7 are filled: with input 0 routed to output 0 and input 1
// to output 1, each of the three holds the indexes 0 and 1.
void CurveWriter::rebuildCurveList()
{
    using Id = Tav::FullCurveId;
    m_curves.clear();
    const bool eq = m_simulation->hasInputEq();
    const QHash<int, QList<int>> &routing = m_simulation->routing();
    for (int i = 0; i < m_simulation->inputCount(); ++i) {
        if (eq) {
            m_curves.insert(0, curveId(Id::Sum, Id::Input, i));
            m_curves.insert(1, curveId(Id::Iir, Id::Input, i));
        }
        m_curves.insert(2, curveId(Id::Net, Id::Input, i));
        for (int o : routing.value(i)) {
            if (eq)
                m_curves.insert(3, curveId(Id::Iir, Id::Output, o));
            m_curves.insert(4, curveId(Id::Fir, Id::Output, o));
            if (eq) {
                m_curves.insert(5, curveId(Id::NetFilter, Id::Output, o));
                m_curves.insert(6, curveId(Id::NetFilterPlusAmp, Id::Output, o));
            }
            m_curves.insert(7, curveId(Id::Net, Id::Output, o));
        }
    }
}

void CurveWriter::writeCurves(const QString &path, const std::function<void()> &onSuccess,
                              const std::function<void(QString)> &onFailure)
{
    m_onSuccess = onSuccess;
    m_onFailure = onFailure;
    const QFileInfo info(path);
    // mkdir() creates just the last path level and also fails when the folder exists, so an export
    // never writes into an earlier one's folder.
    if (!info.dir().mkdir(info.fileName())) {
        // Nothing was started, so nothing ends here either.
        m_pending = false;
        m_timeout->stop();
        if (m_onFailure)
            m_onFailure(tr("Failed to create directory."));
        return;
    }
    m_folder = path;
    m_pending = true;
    for (const Tav::FullCurveId &id : m_curves)
        if (!m_simulation->isCurveComplete(id))
            m_simulation->requestCurve(id);
    m_timeout->start();
    Q_EMIT savingCurves(info.fileName());
    // When every curve is already complete, no request was made and no result signal needs to
    // follow, so the check is run once by hand.
    onResultCompleted();
}

void CurveWriter::onResultCompleted()
{
    if (!m_pending)
        return;
    for (const Tav::FullCurveId &id : m_curves)
        if (!m_simulation->isCurveComplete(id))
            return;
    m_pending = false;
    m_timeout->stop();
    writeFiles();
}

void CurveWriter::onTimeout()
{
    if (!m_pending)
        return;
    // Cleared before failing, so that a result arriving late does not start writing files after
    // the failure was reported.
    m_pending = false;
    fail(tr("Curves could not be computed."));
}

void CurveWriter::fail(const QString &message)
{
    qWarning().noquote() << "Curve export failed:" << message;
    if (m_onFailure)
        m_onFailure(message);
    Q_EMIT finishedSavingCurves();
}

void CurveWriter::writeFiles()
{
    const double fs = m_simulation->sampleRate();
    Ost::FrequencyGrid grid;
    grid.sampleRate = fs;
    grid.binCount = fs <= 48000.0 ? 8193 : 16385;
    // An angular step that puts the last bin at fs * pi, half the sample rate in rad/s. At 48000
    // Hz it is 48000 * pi / 8192, about 18.41; at 96000 Hz, 96000 * pi / 16384 gives the same
    // spacing.
    grid.step = fs * M_PI / double(grid.binCount - 1);
    const QDir folder(m_folder);
    for (int group : m_curves.uniqueKeys()) {
        QList<Tav::FullCurveId> curves = m_curves.values(group);
        // The map returns the values of a key newest first; sorting by index gives the channels a
        // rising order and names the file after the lowest index.
        std::sort(curves.begin(), curves.end(),
                  [](const Tav::FullCurveId &a, const Tav::FullCurveId &b) { return a.index < b.index; });
        const QString path = folder.filePath(curves.first().exportName() + QStringLiteral(".spk"));
        try {
            std::shared_ptr<std::ostream> stream = m_openStream(path);
            if (!stream)
                throw Ost::SpkWriteError(QStringLiteral("Could not open %1.").arg(path));
            Ost::SpkWriter writer(stream, grid, unsigned(curves.size()));
            for (const Tav::FullCurveId &id : curves) {
                qDebug().noquote() << "Writing crvId:" << id.toString();
                writer.writeData(m_simulation->curveOn(id, grid).values);
            }
            stream->flush();
            if (!*stream)
                throw Ost::SpkWriteError(QStringLiteral("Could not write %1.").arg(path));
        } catch (const std::exception &e) {
            // The stream and writer of the try block are already destroyed here, so a half-written
            // file can be removed. The first failure ends the export, and files finished before it
            // stay in the folder.
            QFile::remove(path);
            fail(QString::fromStdString(e.what()));
            return;
        }
    }
    if (m_onSuccess)
        m_onSuccess();
    Q_EMIT finishedSavingCurves();
}
