#pragma once

// The one place where namespace Ost is registered with the meta-object system: every Q_ENUM_NS of Ost lives
// here, since a second Q_NAMESPACE for the same namespace does not link.

#include <QObject>

namespace Ost {
Q_NAMESPACE

// Kind of a structure change of a preset tree.
enum class ChangeType
{
    Add,
    Remove,
    Other
};
Q_ENUM_NS(ChangeType)

// Fine input selection of a preset channel. Values are stored in presets and sent to devices: never renumber.
// Rariza inputs are the network-audio inputs; the User types follow the device's input kind.
enum class Inputtype
{
    User1,
    User2,
    UserSum,
    Analog1,
    Analog2,
    AnalogSum,
    AnalogDrc,
    Aes1,
    Aes2,
    AesSum,
    Rariza1,
    Rariza2,
    Rariza3,
    Rariza4,
    RarizaSum12,
    RarizaSum34,
    Off,
    User3,
    User4,
    UserSum34,
    Analog3,
    Analog4,
    AnalogSum34,
    Aes3,
    Aes4,
    AesSum34,
};
Q_ENUM_NS(Inputtype)

// Coarse input selection of a device and of a user preset (an 8-bit value on the wire).
enum class UserInputType : quint8
{
    Off,
    Analog,
    Aes,
    Dante
};
Q_ENUM_NS(UserInputType)

// Kind of a custom control (an 8-bit value on the wire).
enum class CusConCtlType : quint8
{
    Gain = 0,
    Delay = 1,
    Mute = 2,
    LevelMeter = 3,
    EqParametric = 4,
    NOTSET = 255
};
Q_ENUM_NS(CusConCtlType)

// State of a custom mute control (an 8-bit value on the wire).
enum class CusConMuteValue : quint8
{
    NotMuted = 0,
    Muted = 1,
    PartiallyMuted = 2,
    NoState = 3
};
Q_ENUM_NS(CusConMuteValue)

} // namespace Ost
