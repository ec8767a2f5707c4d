#pragma once

// Input kinds and input types of devices and presets: captions, the choices a device offers, and how a user
// type resolves under the device's input kind. Pure functions; the tables are built once and shared.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Ost {
class Device;
class DeviceData;
} // namespace Ost

namespace Tav {

// Caption of every input type id, not translated.
extern const QMap<int, QString> inputTypeCaptions;
// The user types {0, 1, 2, 17, 18, 19}: they follow the device's input kind.
extern const QVector<int> userInputTypes;

// Translated "Off", "Analog", "AES", "Dante" for kinds 0-3, else "?".
QString inputTypeName(int inputKind);
QStringList inputKindNames(const QByteArray &inputKinds);
// Family 6500: Analog, then AES with feature bit 1, Dante with bit 2; empty for other devices.
QByteArray deviceInputKinds(const Ost::DeviceData &device);
// The device's current input kind, from its main settings block; 0 for a null device or without the record.
int deviceInputTypeId(const Ost::Device *device);
// The current input selection as the device lists show it; "..." for a null device.
QString deviceInputCaption(const Ost::Device *device);

QVector<int> defaultInputChoiceIds(const Ost::DeviceData &device);
QVector<int> inputChoiceIdsType273(const Ost::DeviceData &device);
// The selectable input types of the device's type, in menu order.
QVector<int> inputChoiceIdsForDeviceType(const Ost::DeviceData &device);
// The input types, or the input kinds for devices with the plain selection scheme.
QVector<int> inputChoices(const Ost::DeviceData &device);

// "Analog" for Analog1 on a device without feature bit 6, else the caption, "? (id)" for an unknown id.
QString inputName(int inputType, const Ost::DeviceData &device);
QStringList inputNames(const QVector<int> &inputTypes, const Ost::DeviceData &device);
QStringList inputChoiceNames(const Ost::DeviceData &device);

// The concrete type of a user type under an input kind (1 Analog, 2 AES, 3 Dante); other types unchanged. An
// unsupported kind logs a warning and gives Off (16).
int inputTypeForUserInput(int inputType, int inputKind);
// The single types a summed type combines: {} for Off, {t} for a single type t.
QVector<int> componentInputTypes(int inputType);

} // namespace Tav
