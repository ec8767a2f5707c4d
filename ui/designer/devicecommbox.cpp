/*
 * Turns button clicks into device commands and prints what the communicator reports about them.
 * Each action announces itself in the terminal, has m_factory build a command for the selected
 * connection and hands it to queue(), which returns without waiting. Answers, progress, timeouts
 * and refusals come back later as communicator signals. Changing the selection retargets the
 * factory and decides whether the buttons are usable. Responses and progress are filtered by the
 * selected connection, while timeouts, refusals and non-responses are printed for any.
 */
#include "ui/designer/devicecommbox.h"

#include "core/binary/binaryconverter.h"
#include "core/device/protocol/v2devicecommandfactory.h"
#include "core/device/transport/devicecommunicator.h"
#include "core/preset/dpreset.h"
#include "core/preset/tiaddr.h"
#include "ui/designer/presetmanager.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <memory>

DeviceCommBox::DeviceCommBox(Ost::DeviceCommunicator *communicator, PresetManager *presetManager,
                             QAbstractItemModel *deviceModel, QWidget *parent)
    : QGroupBox(tr("Device"), parent), m_communicator(communicator), m_presetManager(presetManager),
      m_converter(new Ost::BinaryConverter(presetManager->repository(), this)),
      m_factory(std::make_unique<Ost::V2DeviceCommandFactory>(1, Ost::ConnectionInfo()))
{
    // Qt can carry an argument through a queued call only if its type is registered, so this has
    // to run before queue() is first used.
    Ost::DeviceCommunicator::registerMetaTypes();
    resize(277, 291);
    auto *layout = new QVBoxLayout(this);
    m_portSelector = new QComboBox(this);
    m_portSelector->setObjectName(QStringLiteral("portSelector"));
    m_portSelector->setModel(deviceModel);
    // Picks the text shown in the list and also the column currentData() reads, so
    // selectedConnection() depends on it as well.
    m_portSelector->setModelColumn(2);
    m_nonResponses = new QCheckBox(tr("Show Non-Responses"), this);
    m_nonResponses->setObjectName(QStringLiteral("nonResponseBox"));
    m_terminal = new QPlainTextEdit(this);
    m_terminal->setObjectName(QStringLiteral("debugTerminal"));
    layout->addWidget(m_portSelector);
    layout->addWidget(m_nonResponses);
    layout->addWidget(m_terminal);

    auto *grid = new QGridLayout;
    // For actions that are member functions; act below does the same for lambdas. Both add the
    // button to m_buttons, and a button made without them would stay enabled when no device is
    // reachable.
    const auto button = [&](const QString &text, int row, int column, void (DeviceCommBox::*action)()) {
        auto *b = new QPushButton(text, this);
        grid->addWidget(b, row, column);
        connect(b, &QPushButton::clicked, this, action);
        m_buttons.append(b);
    };
    const auto act = [&](const QString &text, int row, int column, std::function<void()> action) {
        auto *b = new QPushButton(text, this);
        grid->addWidget(b, row, column);
        connect(b, &QPushButton::clicked, this, std::move(action));
        m_buttons.append(b);
    };
    act(tr("Pre List"), 0, 0, [this] {
        announce(tr("Sending preset list request..."));
        queue(m_factory->retrievePresetList(0).value(0));
    });
    button(tr("Snd Pre"), 0, 1, &DeviceCommBox::sendPreset);
    act(tr("Dev Data"), 1, 0, [this] {
        announce(tr("Sending device data request..."));
        queue(m_factory->retrieveDeviceData().value(0));
    });
    act(tr("Res Flash"), 1, 1, [this] {
        announce(tr("Sending reset flash command..."));
        queue(m_factory->erase(0).value(0));
    });
    act(tr("Recall"), 2, 0, [this] {
        const int p = m_presetIndex->value();
        announce(tr("Sending recall idx %1...").arg(p));
        queue(m_factory->recallPreset(Ost::V2DeviceCommandFactory::Index{quint8(p), 0, 0}, 0));
    });
    act(tr("Reboot"), 2, 1, [this] {
        announce(tr("Sending reboot command..."));
        queue(m_factory->switchToFirmwareUpdate(false));
    });
    act(tr("Conn Pulse"), 3, 0, [this] {
        // The preset box doubles as the timeout in steps of 100 ms: 25 gives 2500 ms, printed as
        // 2.5s. Its maximum of 255 gives 25500, which still fits the quint16.
        const int timeoutMs = m_presetIndex->value() * 100;
        announce(tr("Sending Connection Pulse: timeout=%1s, monitoringPeriod=%2s")
                     .arg(QString::number(timeoutMs / 1000.0, 'g', 6), QString::number(0.5, 'g', 6)));
        queue(m_factory->pulse(quint16(timeoutMs), 50, false));
    });
    m_presetIndex = new QSpinBox(this);
    m_presetIndex->setObjectName(QStringLiteral("presetIdxBox"));
    // Both boxes stop at 255 because their values are cast to quint8 for the commands; a wider
    // range would wrap around silently.
    m_presetIndex->setRange(0, 255);
    m_presetIndex->setValue(0);
    m_component = new QSpinBox(this);
    m_component->setObjectName(QStringLiteral("componentNoBox"));
    m_component->setRange(0, 255);
    m_component->setValue(254);
    m_component->setPrefix(tr("comp #"));
    grid->addWidget(m_presetIndex, 3, 1);
    grid->addWidget(m_component, 4, 1);
    layout->addLayout(grid);

    connect(m_portSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceCommBox::onConnectionChanged);
    connect(m_communicator, &Ost::DeviceCommunicator::receivedResponse, this,
            [this](const Ost::DeviceCommand &cmd, const Ost::AbstractHeaderPtr &header, const QByteArray &data) {
                // The connection is rebuilt from its port location before the comparison, and a
                // response from any port other than the selected one is dropped.
                const Ost::ConnectionInfo port = Ost::ConnectionInfo::fromPortLocation(cmd.connection().portLocation());
                if (port != selectedConnection())
                    return;
                m_terminal->appendPlainText(QLatin1Char('\n') +
                                            tr("Response received from %1:").arg(port.portName()));
                // A response may come without a header; it then prints an empty line in its place.
                m_terminal->appendPlainText(header ? header->toString() : QString());
                if (data.isEmpty())
                    m_terminal->appendPlainText(tr("No Block Data."));
                else
                    m_terminal->appendPlainText(tr("BlockData:") + QLatin1Char('\n') +
                                                QString::fromLatin1(data.toHex()));
            });
    // The header type is no registered meta type: a direct connection.
    connect(
        m_communicator, &Ost::DeviceCommunicator::receivedNonResponse, this,
        [this](const Ost::BasicHeader &header) {
            if (m_nonResponses->isChecked())
                m_terminal->appendPlainText(QLatin1Char('\n') + tr("Non-Response: %1").arg(header.toString()));
        },
        Qt::DirectConnection);
    connect(m_communicator, &Ost::DeviceCommunicator::cmdProgressed, this,
            [this](const Ost::DeviceCommand &cmd, double) {
                // Inserted at the text cursor without starting a new paragraph, so repeated
                // progress builds a row of dots. The progress value itself is not used.
                if (cmd.connection() == selectedConnection())
                    m_terminal->insertPlainText(QStringLiteral("."));
            });
    connect(m_communicator, &Ost::DeviceCommunicator::cmdTimedOut, this, [this](const Ost::DeviceCommand &cmd) {
        qDebug().noquote() << cmd.toString() << "timed out.";
        m_terminal->appendPlainText(tr("%1 timed out.").arg(cmd.toString()));
    });
    // An answer the command cannot take (too large, another device's) ends it at once.
    connect(m_communicator, &Ost::DeviceCommunicator::cmdRefused, this, [this](const Ost::DeviceCommand &cmd) {
        qDebug().noquote() << cmd.toString() << "refused.";
        m_terminal->appendPlainText(tr("%1 refused.").arg(cmd.toString()));
    });
    // setModel() may already have selected a row before the index signal was connected, so the
    // first selection is applied by hand. It has to follow the button setup, since updateButtons()
    // works on m_buttons.
    onConnectionChanged();
}

DeviceCommBox::~DeviceCommBox() = default;

Ost::ConnectionInfo DeviceCommBox::selectedConnection() const
{
    // With no row selected or no connection stored in it, the result is a default ConnectionInfo.
    const QVariant data = m_portSelector->currentData(Qt::UserRole);
    return data.canConvert<Ost::ConnectionInfo>() ? data.value<Ost::ConnectionInfo>() : Ost::ConnectionInfo();
}

void DeviceCommBox::onConnectionChanged()
{
    // The factory puts this connection into the commands it builds, so it must follow the
    // selection before the next click.
    m_factory->setConnectionInfo(selectedConnection());
    updateButtons();
}

void DeviceCommBox::updateButtons()
{
    const Ost::ConnectionInfo connection = selectedConnection();
    // A serial port or a network address is enough; with neither, every command button is
    // disabled.
    const bool reachable = connection.hasSerialPort() || !connection.address().isNull();
    for (QPushButton *b : qAsConst(m_buttons))
        b->setEnabled(reachable);
}

void DeviceCommBox::announce(const QString &text)
{
    m_terminal->appendPlainText(QLatin1Char('\n') + text);
}

void DeviceCommBox::queue(const Ost::DeviceCommand &command)
{
    // Runs queueCmd in the communicator's own thread once its event loop gets to it, with a copy
    // of the command, so the caller's temporary may go away. The method is looked up by name at
    // run time: renaming it or changing its parameter type still compiles here, but the call then
    // fails.
    QMetaObject::invokeMethod(m_communicator, "queueCmd", Qt::QueuedConnection,
                              Q_ARG(Ost::DeviceCommand, command));
}

void DeviceCommBox::sendPreset()
{
    const int p = m_presetIndex->value();
    const int c = m_component->value();
    announce(tr("Sending preset idx %1 to component #%2...").arg(p).arg(c));
    // The name is written into a clone, so sending leaves the working preset as the user has it.
    const std::unique_ptr<Ost::DPreset> copy(m_presetManager->workingPreset()->clone());
    copy->setValue(Ost::TIAddr{"device", "name"}, m_presetManager->workingPresetName());
    QByteArray image;
    try {
        image = m_converter->exportPreset(*copy);
    } catch (const std::exception &e) {
        // A preset the converter cannot map is a message here, not the end of the program.
        m_terminal->appendPlainText(tr("Export failed: %1").arg(QString::fromUtf8(e.what())));
        // Leaves before queue(), so nothing reaches the device, although the terminal already
        // shows the sending line above the error.
        return;
    }
    queue(m_factory->submitPreset(Ost::V2DeviceCommandFactory::Index{quint8(p), 0, 0}, image, quint8(c)));
}
