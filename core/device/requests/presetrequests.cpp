/*
 * Reads and writes whole presets and reads the preset and crossover lists. The preset and
 * preset-list reads count answers against expectedAnswers() and finish with the last one, while
 * the crossover read is content with one catalogue. A preset read collects one image per answer
 * and joins the imported parts at the end. A preset write goes the other way: one image is sent
 * through every factory, and the next follows only when all of them have answered. Import and
 * parse failures caught here end the request with ProcessingError.
 */
#include "core/device/requests/presetrequests.h"

#include "core/binary/abstractpresetpreprocessor.h"
#include "core/binary/binaryconverter.h"
#include "core/device/devices/device.h"
#include "core/device/protocol/abstractdevicecommandfactory.h"
#include "core/device/protocol/deviceanswers.h"
#include "core/preset/dpreset.h"
#include "core/preset/exception.h"

#include <QDebug>

namespace Ost {

namespace {

constexpr int PresetListFlags = 8;
constexpr int XoverListFlags = 4;
const QList<int> presetListFlagBits{4, 6};

} // namespace

RetrievePresetRequest::RetrievePresetRequest(Device *device, const PresetInfoList::Index &index, int flags,
                                             bool raw)
    : DeviceRequest(device), m_flags(flags), m_index(index), m_raw(raw)
{
}

// The joined preset can be one of the parts itself, so it is taken out of m_parts as well.
// Clearing the parent keeps the request's destructor from deleting an object the caller now owns.
DPreset *RetrievePresetRequest::takeJoinedPreset()
{
    DPreset *joined = m_joined;
    if (!joined)
        return nullptr;
    m_joined = nullptr;
    m_parts.removeAll(joined);
    joined->setParent(nullptr);
    return joined;
}

QList<DeviceCommand> RetrievePresetRequest::makeCommands(AbstractDeviceCommandFactory *factory)
{
    // Flags 0x102 give component 2, as 0x102 & 0xFF = 2. Without the flag bit the low byte is
    // ignored and the component stays empty, which asks for all of them.
    std::optional<quint8> component;
    if (m_flags & SingleComponentFlag)
        component = quint8(m_flags & 0xFF);
    return factory->retrievePreset(m_index.index, component, m_index.up);
}

// Spreads one command's progress over all expected answers: with 4 expected, 1 received and the
// current command at 0.5, the result is 1.5 / 4 = 0.375. While nothing is expected the value
// passes through, which avoids a division by zero.
double RetrievePresetRequest::mapProgress(double commandProgress)
{
    const int expected = expectedAnswers();
    return expected > 0 ? (m_receivedAnswers + commandProgress) / expected : commandProgress;
}

void RetrievePresetRequest::handleResponse(const AbstractHeaderPtr &, const QByteArray &blockData)
{
    // Only the import path needs the device, for its converter, preprocessor and device data. A
    // raw read keeps collecting images without it.
    Device *dev = device();
    if (!m_raw && !dev) {
        fail(Aborted);
        return;
    }
    if (!m_raw) {
        BinaryConverter *converter = dev->binaryConverter();
        if (!converter) {
            qWarning() << "Failed to import the received preset: no binary converter";
            fail(ProcessingError);
            return;
        }
        DPreset *part = nullptr;
        try {
            part = converter->importPreset(blockData);
        } catch (const std::exception &e) {
            // Device data: any failure of the mapper, not only an import failure, ends the request.
            qWarning() << "Failed to import the received preset:" << e.what();
            fail(ProcessingError);
            return;
        }
        qDebug().nospace() << "Received preset: type=PTI" << part->presetTypeId() << ", part "
                           << m_receivedAnswers + 1 << " of " << expectedAnswers();
        // As children of the request the parts are freed with it, also when a later part fails to
        // import.
        part->setParent(this);
        m_parts << part;
    }
    m_images << blockData;
    // Joining needs the complete set, so earlier answers only add to m_parts and m_images, both in
    // order of arrival.
    if (++m_receivedAnswers < expectedAnswers())
        return;
    if (!m_raw) {
        AbstractPresetPreprocessor *preprocessor = dev->presetPreprocessor();
        // Stands in when the device has no preprocessor of its own, so the join below takes the
        // same path either way.
        TrivialPresetPreprocessor trivial;
        try {
            DPreset *joined = (preprocessor ? preprocessor : &trivial)->unprocess(m_parts, dev->deviceData());
            // A result that is not yet a child is adopted, so that the request frees it unless
            // takeJoinedPreset() hands it over.
            if (joined && joined->parent() != this)
                joined->setParent(this);
            m_joined = joined;
        } catch (const std::exception &e) {
            qWarning() << "Failed to re-assemble Preset:" << e.what();
            fail(ProcessingError);
            return;
        }
    }
    finish();
}

SubmitPresetRequest::SubmitPresetRequest(Device *device, QVector<QByteArray> images,
                                         const PresetInfoList::Index &index)
    : BasicRequest(device ? device->communicator() : nullptr), m_device(device), m_index(index),
      m_images(std::move(images))
{
    watchTarget(device);
}

void SubmitPresetRequest::send()
{
    if (failIfTargetGone())
        return;
    if (m_images.isEmpty() || !m_device) {
        endLater([this] { fail(ProcessingError); });
        return;
    }
    sendCurrentImage();
}

// Sends the image at m_currentImage through each factory; its position in the list doubles as the
// component number. The outstanding count is set before the first command is queued, so
// handleResponse() has the full number to count down from.
void SubmitPresetRequest::sendCurrentImage()
{
    // Repeated for each image, because the device can be deleted while an earlier one is under way
    // and m_device is dereferenced below.
    if (failIfTargetGone())
        return;
    const QList<AbstractDeviceCommandFactory *> factories = m_device->commandFactories();
    m_outstanding = factories.size();
    for (AbstractDeviceCommandFactory *factory : factories)
        queueCommand(factory->submitPreset(m_index, m_images.at(m_currentImage), quint8(m_currentImage)));
    if (m_outstanding == 0)
        endLater([this] { fail(ProcessingError); });
}

// With 2 images, the second one at 0.5 gives (1 + 0.5) / 2 = 0.75. The divisor is not zero here,
// since send() fails an empty list before any command is queued.
double SubmitPresetRequest::mapProgress(double commandProgress)
{
    return (m_currentImage + commandProgress) / m_images.size();
}

// With 2 factories the first answer leaves 1 outstanding and waits; the second leaves 0 and moves
// on to the next image, or finishes after the last. The answer's content is not looked at.
void SubmitPresetRequest::handleResponse(const AbstractHeaderPtr &, const QByteArray &)
{
    if (--m_outstanding > 0) {
        qDebug() << m_outstanding << "members left to answer...";
        return;
    }
    if (++m_currentImage < m_images.size())
        sendCurrentImage();
    else
        finish();
}

RetrievePresetListRequest::RetrievePresetListRequest(Device *device) : DeviceRequest(device) {}

QList<DeviceCommand> RetrievePresetListRequest::makeCommands(AbstractDeviceCommandFactory *factory)
{
    return factory->retrievePresetList(PresetListFlags);
}

void RetrievePresetListRequest::handleResponse(const AbstractHeaderPtr &header, const QByteArray &blockData)
{
    PresetListAnswer answer;
    try {
        // A device deleted meanwhile does not end the read at this point; the answer is then
        // parsed with default device data.
        answer = readPresetListAnswer(blockData, header->protocolVersion(),
                                      device() ? device()->deviceData() : DeviceData());
    } catch (const Ost::Exception &e) {
        qWarning() << "PresetListRequest: broken list:" << e.what();
        fail(ProcessingError);
        return;
    }
    switch (answer.error) {
    case PresetListAnswer::None:
        break;
    case PresetListAnswer::TooSmall:
        qWarning() << "PresetListRequest block data size too small" << answer.size;
        fail(ProcessingError);
        return;
    case PresetListAnswer::UnsupportedFlags:
        checkFlags(answer.flags, presetListFlagBits);
        return;
    case PresetListAnswer::MissingVersionInfo:
        qWarning() << "PresetListRequest: missing announced version info" << answer.remaining;
        fail(ProcessingError);
        return;
    case PresetListAnswer::BadVersionInfoSize:
        qWarning() << "PresetListRequest: unexexpected version info byteSize" << answer.versionInfoSize;
        fail(ProcessingError);
        return;
    case PresetListAnswer::ShortVersionInfo:
        qWarning() << "PresetListRequest: missing anounced version info byteSize" << answer.versionInfoSize
                   << ", remaining =" << answer.remaining;
        fail(ProcessingError);
        return;
    }
    // Each component's factory answers with its own list; together they make the device's list.
    for (int c = 0; c < answer.list.componentCount(); ++c)
        m_list.addComponentList(answer.list.componentList(c), answer.list.reportedMinimum());
    // Component lists add up over the answers, but bank and version are overwritten, so the last
    // answer's values remain.
    m_reportedBank = answer.reportedBank;
    m_versionInfo = answer.versionInfo;
    if (++m_receivedAnswers >= expectedAnswers())
        finish();
}

RetrieveXoverPresetInfoListRequest::RetrieveXoverPresetInfoListRequest(Device *device) : DeviceRequest(device)
{
}

QList<DeviceCommand> RetrieveXoverPresetInfoListRequest::makeCommands(AbstractDeviceCommandFactory *factory)
{
    return factory->retrievePresetList(XoverListFlags);
}

void RetrieveXoverPresetInfoListRequest::handleResponse(const AbstractHeaderPtr &,
                                                        const QByteArray &blockData)
{
    // Several factories may each have been asked, but the first catalogue with a product line is
    // kept; later answers are logged and dropped, as the request has finished by then.
    if (m_list.productLineCount() > 0) {
        qWarning() << "Received extra response for RetrieveXoverPresetInfoListRequest";
        return;
    }
    // Byte 0 holds the flags and the catalogue is taken from byte 4 on, so a block of 3 bytes or
    // fewer is refused before either is read.
    if (blockData.size() <= 3) {
        fail(ProcessingError);
        return;
    }
    if (!checkFlags(quint8(blockData.at(0)), {}))
        return;
    try {
        m_list = XoverPresetInfoList(blockData.mid(4));
    } catch (const Ost::Exception &e) {
        qWarning().noquote() << "Receviced broken XoverPresetInfoList from"
                             << (device() ? device()->toString() : QString()) << ":" << e.what();
        fail(ProcessingError);
        return;
    }
    finish();
}

} // namespace Ost
