/*
 * Translates the input numbers of a device into choices and captions. Two numberings are in use:
 * input kinds (0 Off, 1 Analog, 2 AES, 3 Dante) and the finer input types 0 to 25 of
 * inputTypeCaptions. inputSelectionScheme decides which one applies: scheme 0 devices are offered
 * kinds, the others types, and feature flags decide which entries appear. inputTypeForUserInput
 * joins the two by turning a device setting and a kind into a concrete type, and
 * componentInputTypes splits sum types into single inputs.
 */
#include "logic/presets/inputchoices.h"

#include "core/device/devices/device.h"
#include "core/preset/devicedata.h"
#include "core/preset/typelengthrecord.h"
#include "logic/presets/devicetypes.h"
#include "logic/presets/settingsrecords.h"

#include <QCoreApplication>
#include <QDebug>

namespace Tav {

namespace {

// Bits count from 0, so bit 6 is mask 0x40.
bool hasFeature(const Ost::DeviceData &device, int bit)
{
    return (device.featureFlags() >> bit) & 1u;
}

constexpr int kOff = 16;

} // namespace

// Ids do not run on by source: channels 3 and 4 of the device settings, Analog and AES follow
// after Off, from 17 on. A range test therefore can't tell the source of a type.
const QMap<int, QString> inputTypeCaptions = {
    {0, QStringLiteral("Device Setting 1")},
    {1, QStringLiteral("Device Setting 2")},
    {2, QStringLiteral("Device Setting 1+2")},
    {3, QStringLiteral("Analog 1")},
    {4, QStringLiteral("Analog 2")},
    {5, QStringLiteral("Analog 1+2")},
    {6, QStringLiteral("Analog DRC")},
    {7, QStringLiteral("AES 1")},
    {8, QStringLiteral("AES 2")},
    {9, QStringLiteral("AES 1+2")},
    {10, QStringLiteral("Dante 1")},
    {11, QStringLiteral("Dante 2")},
    {12, QStringLiteral("Dante 3")},
    {13, QStringLiteral("Dante 4")},
    {14, QStringLiteral("Dante 1+2")},
    {15, QStringLiteral("Dante 3+4")},
    {16, QStringLiteral("Off")},
    {17, QStringLiteral("Device Setting 3")},
    {18, QStringLiteral("Device Setting 4")},
    {19, QStringLiteral("Device Setting 3+4")},
    {20, QStringLiteral("Analog 3")},
    {21, QStringLiteral("Analog 4")},
    {22, QStringLiteral("Analog 3+4")},
    {23, QStringLiteral("AES 3")},
    {24, QStringLiteral("AES 4")},
    {25, QStringLiteral("AES 3+4")},
};

// The same six types form the rows of the table in inputTypeForUserInput; a type added here
// without a row there would come back untranslated.
const QVector<int> userInputTypes = {0, 1, 2, 17, 18, 19};

QString inputTypeName(int inputKind)
{
    switch (inputKind) {
    case 0:
        return QCoreApplication::translate("Tav", "Off");
    case 1:
        return QCoreApplication::translate("Tav", "Analog");
    case 2:
        return QCoreApplication::translate("Tav", "AES");
    case 3:
        return QCoreApplication::translate("Tav", "Dante");
    default:
        return QStringLiteral("?");
    }
}

QStringList inputKindNames(const QByteArray &inputKinds)
{
    QStringList names;
    for (char kind : inputKinds)
        names.append(inputTypeName(quint8(kind)));
    return names;
}

// Analog is offered to every 6500 family device, AES with bit 1 and Dante with bit 2; both bits
// set give {1, 2, 3}. Other types get an empty list.
QByteArray deviceInputKinds(const Ost::DeviceData &device)
{
    QByteArray kinds;
    if (!isFamily6500Type(device.deviceTypeId()))
        return kinds;
    kinds.append(char(1));
    if (hasFeature(device, 1))
        kinds.append(char(2));
    if (hasFeature(device, 2))
        kinds.append(char(3));
    return kinds;
}

// Bit 3 opens the concrete inputs; without it only the device settings 0, 1 and 2 remain. With
// bits 0, 1 and 3 set the result is 0 to 5, then 7, 8, 9. If bit 0 is clear, the single entry 6
// takes the place of the three analog ones.
QVector<int> defaultInputChoiceIds(const Ost::DeviceData &device)
{
    QVector<int> ids = {0, 1, 2};
    if (!hasFeature(device, 3))
        return ids;
    if (hasFeature(device, 0))
        ids << 3 << 4 << 5;
    else
        ids << 6;
    if (hasFeature(device, 1))
        ids << 7 << 8 << 9;
    if (hasFeature(device, 2))
        ids << 10 << 11 << 14;
    return ids;
}

// Here bit 0 brings only Analog 1, and bit 6 adds Analog 2 and the sum. Flags 0x41 give 3, 4, 5.
// Neither device settings nor Off are offered, and no flags mean an empty list.
QVector<int> inputChoiceIdsType273(const Ost::DeviceData &device)
{
    QVector<int> ids;
    if (hasFeature(device, 0))
        ids << 3;
    if (hasFeature(device, 6))
        ids << 4 << 5;
    if (hasFeature(device, 1))
        ids << 7 << 8 << 9;
    if (hasFeature(device, 2))
        ids << 10 << 11 << 14;
    return ids;
}

QVector<int> inputChoiceIdsForDeviceType(const Ost::DeviceData &device)
{
    switch (device.deviceTypeId()) {
    case 64:
        return {3, 4, 5, 10, 11, 14, 12, 13, 15, kOff};
    case 72:
    case 134:
    case 176:
        return {0};
    case 273:
        return inputChoiceIdsType273(device);
    default:
        return defaultInputChoiceIds(device);
    }
}

// The meaning of the returned numbers depends on the scheme: a 1 is the kind Analog under scheme
// 0, but would be "Device Setting 2" as an input type. Callers must not mix the two.
QVector<int> inputChoices(const Ost::DeviceData &device)
{
    if (inputSelectionScheme(device) != 0)
        return inputChoiceIdsForDeviceType(device);
    QVector<int> kinds;
    for (char kind : deviceInputKinds(device))
        kinds.append(quint8(kind));
    return kinds;
}

QString inputName(int inputType, const Ost::DeviceData &device)
{
    // Bit 6 is what adds Analog 2 for type 273, so without it the caption drops the channel
    // number.
    if (inputType == 3 && !hasFeature(device, 6))
        return QStringLiteral("Analog");
    const auto it = inputTypeCaptions.constFind(inputType);
    return it != inputTypeCaptions.constEnd() ? *it : QStringLiteral("? (%1)").arg(inputType);
}

QStringList inputNames(const QVector<int> &inputTypes, const Ost::DeviceData &device)
{
    QStringList names;
    for (int type : inputTypes)
        names.append(inputName(type, device));
    return names;
}

QStringList inputChoiceNames(const Ost::DeviceData &device)
{
    if (inputSelectionScheme(device) != 0)
        return inputNames(inputChoiceIdsType273(device), device);
    return inputKindNames(deviceInputKinds(device));
}

// Type 2 with kind 3 becomes 14, Dante 1+2. A type that is no device setting is returned
// unchanged, and its kind isn't even checked.
int inputTypeForUserInput(int inputType, int inputKind)
{
    // Rows User1, User2, UserSum, User3, User4, UserSum34; columns Analog, AES, Dante.
    static const struct
    {
        int user;
        int concrete[3];
    } table[] = {
        {0, {3, 7, 10}},    {1, {4, 8, 11}},    {2, {5, 9, 14}},
        {17, {20, 23, 12}}, {18, {21, 24, 13}}, {19, {22, 25, 15}},
    };
    for (const auto &row : table) {
        if (row.user != inputType)
            continue;
        // Kind 0 lands here too, because the columns start at kind 1; the check also keeps the
        // index within the three columns.
        if (inputKind < 1 || inputKind > 3) {
            qWarning() << "Unsupported userinput" << inputKind;
            return kOff;
        }
        return row.concrete[inputKind - 1];
    }
    return inputType;
}

// 14 gives {10, 11}, and a single type gives itself, as does an unknown number. Sums of device
// settings split in the same way, so 19 gives {17, 18}.
QVector<int> componentInputTypes(int inputType)
{
    switch (inputType) {
    case 2:
        return {0, 1};
    case 5:
        return {3, 4};
    case 9:
        return {7, 8};
    case 14:
        return {10, 11};
    case 15:
        return {12, 13};
    case 19:
        return {17, 18};
    case 22:
        return {20, 21};
    case 25:
        return {23, 24};
    // Off must give no component, otherwise delayGroupsOf would form a group for outputs that are
    // switched off.
    case kOff:
        return {};
    default:
        return {inputType};
    }
}

// Without a device the result is 0, the kind that inputTypeName calls Off.
int deviceInputTypeId(const Ost::Device *device)
{
    return device ? findTlvRecord1(device->deviceDataExtensions()) : 0;
}

namespace {

// Settings record 8: eight routing entries of 8 bytes after the header; byte 2 bit 0 active, byte 4 the
// input.
constexpr int kRoutingRecord = 8;
// 2 header bytes plus 8 entries of 8 bytes.
constexpr int kRoutingRecordSize = 66;
constexpr int kRoutingEntrySize = 8;

// Inputs of the active entries in record order, repeats included. Only the first block is
// searched.
QVector<int> activeRoutingInputs(const Ost::DdeList &blocks)
{
    QVector<int> inputs;
    if (blocks.isEmpty())
        return inputs;
    const QByteArray record =
        Ost::scanTypeLengthRecord(blocks.first(), kRoutingRecord, kRoutingRecordSize).bytes;
    // Entries start at 2, 10 and so on up to 58, and 58 + 8 is exactly 66. The bound keeps bytes 2
    // and 4 of an entry readable, and a record that is too short simply yields fewer entries or
    // none.
    for (int at = 2; at + kRoutingEntrySize <= record.size(); at += kRoutingEntrySize)
        if (quint8(record.at(at + 2)) & 1u)
            inputs.append(quint8(record.at(at + 4)));
    return inputs;
}

} // namespace

QString deviceInputCaption(const Ost::Device *device)
{
    if (!device)
        return QStringLiteral("...");
    const Ost::DeviceData data = device->deviceData();
    switch (inputSelectionScheme(data)) {
    case 0:
        return inputTypeName(deviceInputTypeId(device));
    case 1: {
        // The number of active routing entries decides: none is "NOT SET", one shows its input
        // name, and several give "Automatic", even if they name the same input.
        const QVector<int> inputs = activeRoutingInputs(device->deviceDataExtensions());
        if (inputs.isEmpty())
            return QStringLiteral("NOT SET");
        if (inputs.size() == 1)
            return inputName(inputs.first(), data);
        return QCoreApplication::translate("Tav", "Automatic");
    }
    // Reached by scheme 2, which is type 176; its settings records are not read.
    default:
        return QCoreApplication::translate("Tav", "Multi Channel");
    }
}

} // namespace Tav
