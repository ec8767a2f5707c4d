// The preset manager's flash image export and flashing through the external tools srec_cat and flashrom.

#include "core/binary/binaryconverter.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"
#include "core/process/stoprequest.h"
#include "logic/persistence/presetlistsqlmodel.h"
#include "ui/designer/presetmanager.h"
#include "ui/kit/quitguard.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <unistd.h>

namespace {

struct FlashLayout
{
    QString loader;
    int firstOffset = 0;
    int step = 0;
};

FlashLayout flashLayoutFor(int deviceTypeId, int hardwareVersion)
{
    if (deviceTypeId == 64)
        return {QStringLiteral("murn_v1.0.ldr"), 0x10000, 0x4000};
    if (deviceTypeId == 65)
        return {QStringLiteral("murn_v2.0.ldr"), 0x20000, 0x8000};
    if (hardwareVersion == 0)
        return {QStringLiteral("kyr_v1.0.ldr"), 0x10000, 0x4000};
    if (hardwareVersion == 1)
        return {QStringLiteral("kyr_v4.0.ldr"), 0x20000, 0x8000};
    return {};
}

// The flash tool runs in a process group of its own, so that a Ctrl+C or hang-up at the program's terminal
// reaches only the program, which waits for the tool; and a closed output pipe does not kill it, so that it
// finishes writing even when the program ends first. While it runs, a quit waits.
class FlashProcess : public QProcess
{
public:
    explicit FlashProcess(QObject *parent) : QProcess(parent), m_quitGuard(new OstGui::QuitGuard(this)) {}
    OstGui::QuitGuard *quitGuard() const { return m_quitGuard; }

protected:
    void setupChildProcess() override
    {
        // Between fork and exec: async-signal-safe calls only.
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_IGN);
    }

private:
    OstGui::QuitGuard *m_quitGuard;
};

constexpr qint64 BytesPerMbit = 0x20000;
constexpr int ImageToolTimeoutMs = 30000;

QString hexArgument(qint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

// Why the tool did not start, with every place it was looked for.
QString toolNotStarted(const ToolLocator &tools, const QString &name, const QString &error)
{
    QStringList places;
    for (const QString &path : tools.candidates(name))
        places << QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(path));
    return PresetManager::tr("Failed to start %1: %2. It was looked for at %3.")
        .arg(name, error, places.join(PresetManager::tr(" and ")));
}

} // namespace

void PresetManager::exportFlashImage(const QString &path, int hardwareVersion,
                                     const std::function<void()> &onSuccess,
                                     const std::function<void(const QString &reason)> &onFailure)
{
    const auto build = [this, path, hardwareVersion, onSuccess, onFailure] {
        const auto fail = [&onFailure](const QString &reason = QString()) {
            if (onFailure)
                onFailure(reason);
        };
        // The preset files go with the folder, whatever way this ends.
        QTemporaryDir presetFolder;
        if (!presetFolder.isValid()) {
            qWarning() << "No temporary folder for the flash image:" << presetFolder.errorString();
            fail(tr("No temporary folder could be made for the flash image: %1")
                     .arg(presetFolder.errorString()));
            return;
        }
        const QString missingLoader = missingFlashLoader(hardwareVersion);
        if (!missingLoader.isEmpty()) {
            qWarning().noquote() << missingLoader;
            fail(missingLoader);
            return;
        }
        const int typeId = deviceTypeId();
        const FlashLayout layout = flashLayoutFor(typeId, hardwareVersion);
        QStringList arguments{m_tools.loaderPath(layout.loader), QStringLiteral("-intel")};
        qint64 offset = layout.firstOffset;
        try {
            const std::unique_ptr<Ost::BinaryConverter> converter = Ost::makeBinaryConverter(m_repository);
            const int rows = m_presets ? m_presets->presetRowCount() : 0;
            for (int row = 0; row < rows; ++row) {
                const QString file =
                    presetFolder.path() + QLatin1Char('/') + QString::number(row) + QStringLiteral(".preset");
                const Ost::DPreset *preset = m_presets->cachedPreset(row);
                if (!preset) {
                    qWarning() << "Preset row" << row << "does not parse; no flash image.";
                    fail(tr("The preset \"%1\" of the project cannot be read.").arg(m_presets->nameAt(row)));
                    return;
                }
                if (!converter->exportPresetToFile(*preset, file)) {
                    fail(tr("The binary image of the preset \"%1\" could not be made.")
                             .arg(m_presets->nameAt(row)));
                    return;
                }
                arguments << file << QStringLiteral("-binary") << QStringLiteral("-bit-reverse")
                          << QStringLiteral("-offset") << QString::number(offset);
                offset += layout.step;
            }
        } catch (const Ost::Exception &e) {
            qWarning() << "Preset conversion for the flash image failed:" << e.what();
            fail(tr("A preset could not be converted for the flash image: %1")
                     .arg(QString::fromUtf8(e.what())));
            return;
        }

        int sizeMbit = m_flashSizeMbit;
        if (typeId == 64) {
            sizeMbit = 2;
            qDebug() << "Assuming flash size" << sizeMbit << "MBit for MURN1 device";
        }
        arguments << QStringLiteral("-fill") << QStringLiteral("0xff") << hexArgument(offset)
                  << hexArgument(sizeMbit * BytesPerMbit) << QStringLiteral("-o") << path
                  << QStringLiteral("-binary");

        QProcess tool;
        tool.setWorkingDirectory(presetFolder.path());
        tool.setProgram(m_tools.toolPath(QStringLiteral("srec_cat")));
        tool.setArguments(arguments);
        qDebug() << "Running" << tool.program() << arguments;
        tool.start();
        const bool finished = tool.waitForFinished(ImageToolTimeoutMs);
        if (!finished && tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished(-1);
        }
        const QByteArray output = tool.readAllStandardError();
        qDebug() << "File export output:" << output;
        if (finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) {
            if (onSuccess)
                onSuccess();
        } else if (tool.error() == QProcess::FailedToStart) {
            fail(toolNotStarted(m_tools, QStringLiteral("srec_cat"), tool.errorString()));
        } else if (!finished) {
            fail(tr("srec_cat did not finish within %1 s.").arg(ImageToolTimeoutMs / 1000));
        } else {
            // Its own words say what it could not do (a loader it cannot read, a target it cannot write).
            const QString said = QString::fromLocal8Bit(output).trimmed().left(500);
            fail(said.isEmpty() ? tr("srec_cat failed.") : tr("srec_cat failed: %1").arg(said));
        }
    };
    // Rows that do not hold the working preset's state make no image.
    afterWorkingPresetSaved(build, [onFailure](const QString &reason) {
        if (onFailure)
            onFailure(reason);
    });
}

QString PresetManager::missingFlashLoader(int hardwareVersion) const
{
    const QString loader = flashLayoutFor(deviceTypeId(), hardwareVersion).loader;
    const QString path = m_tools.loaderPath(loader);
    if (path.isEmpty() || QFileInfo(path).isFile())
        return {};
    return tr("The boot loader file \"%1\" was not found in \"%2\". Flash images need the loader files "
              "that come with an installation of the program.")
        .arg(loader, QDir::toNativeSeparators(m_tools.folder()));
}

void PresetManager::flashProject(int hardwareVersion)
{
    if (!m_tempFolder)
        m_tempFolder = std::make_unique<QTemporaryDir>();
    const QString image = m_tempFolder->filePath(QStringLiteral("project.flash"));
    // The image may wait for a scheduled write of the working preset; a cancel meanwhile ends this run, and
    // its steps, still queued, must then neither build nor flash nor report again.
    const int run = ++m_flashRun;
    m_flashPending = true;
    const auto live = [this, run] { return m_flashPending && run == m_flashRun; };
    const auto fail = [this](const QString &reason) {
        m_flashPending = false;
        if (!reason.isEmpty())
            Q_EMIT logOutputAvailable(reason + QLatin1Char('\n'));
        Q_EMIT logOutputAvailable(tr("Generating the flash image failed; flashing aborted."));
        Q_EMIT flashProjectFinished(-1);
    };
    afterWorkingPresetSaved(
        [this, live, fail, image, hardwareVersion] {
            if (!live())
                return;
            exportFlashImage(
                image, hardwareVersion,
                [this, image] {
                    m_flashPending = false;
                    // A termination signal during the image build: the program is about to end.
                    if (Ost::stopSignal() != 0) {
                        qDebug() << "Flashing cancelled before flashrom started.";
                        Q_EMIT logOutputAvailable(tr("Flashing cancelled: nothing was written to the module."));
                        Q_EMIT flashProjectFinished(-1);
                        return;
                    }
                    startFlashing(image);
                },
                fail);
        },
        [live, fail](const QString &reason) {
            if (live())
                fail(reason);
        });
}

void PresetManager::startFlashing(const QString &image)
{
    dropFlashProcess();
    const QStringList arguments{QStringLiteral("-p"), QStringLiteral("ft2232_spi:type=2232H,divisor=8"),
                                QStringLiteral("-f"), QStringLiteral("-w"), image};
    auto *process = new FlashProcess(this);
    m_flashProcess = process;
    connect(process->quitGuard(), &OstGui::QuitGuard::quitWaiting, this, [this] {
        qWarning() << "The program ends once flashrom has finished.";
        Q_EMIT logOutputAvailable(tr("\nThe program ends once flashing has finished.\n"));
    });
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setReadChannel(QProcess::StandardOutput);
    process->setWorkingDirectory(m_tempFolder->path());
    connect(process, &QProcess::readyRead, this, &PresetManager::onFlashOutput);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus status) { onFlashFinished(code, int(status)); });
    process->setProgram(m_tools.toolPath(QStringLiteral("flashrom")));
    process->setArguments(arguments);
    qDebug() << "Running" << process->program() << arguments;
    process->start();
    // The child tells once it runs the tool, or that it could not, which ends the wait at once: a loaded
    // machine may take long, and only a tool that could not start fails the run.
    if (!process->waitForStarted(ImageToolTimeoutMs)) {
        // It may still start later and write the flash: it must not, and must not report a second time.
        const QString reason = toolNotStarted(m_tools, QStringLiteral("flashrom"), process->errorString());
        dropFlashProcess();
        Q_EMIT logOutputAvailable(reason);
        Q_EMIT flashProjectFinished(-1);
        return;
    }
    Q_EMIT logOutputAvailable(tr("Starting to flash device..."));
}

void PresetManager::onFlashOutput()
{
    if (!m_flashProcess)
        return;
    Q_EMIT logOutputAvailable(QString::fromLatin1(m_flashProcess->readAll()));
}

void PresetManager::onFlashFinished(int exitCode, int exitStatus)
{
    QProcess *process = m_flashProcess;
    if (!process)
        return;
    onFlashOutput();
    m_flashProcess = nullptr;
    process->disconnect(this);
    process->deleteLater();
    // A crashed or killed tool has no exit code to trust.
    Q_EMIT flashProjectFinished(exitStatus == QProcess::NormalExit ? exitCode : -1);
}

void PresetManager::abortFlashing()
{
    if (m_flashProcess && m_flashProcess->state() != QProcess::NotRunning) {
        m_flashProcess->kill();
    } else if (m_flashPending) {
        m_flashPending = false;
        qDebug() << "Flashing cancelled before flashrom started.";
        Q_EMIT logOutputAvailable(tr("Flashing cancelled: nothing was written to the module."));
        Q_EMIT flashProjectFinished(-1);
    }
}

void PresetManager::dropFlashProcess()
{
    QProcess *process = m_flashProcess;
    if (!process)
        return;
    m_flashProcess = nullptr;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(-1);
    }
    delete process;
}
