#pragma once

// The states of a custom controller as its syncer keeps them, enumerations of the Tav::Cus meta-object.

#include <QObject>

namespace Tav::Cus {
Q_NAMESPACE

enum class DefinitionState
{
    Empty = 0,
    CtlsComplete = 1,
    Inconsistent = 2,
    Complete = 3,
    PartiallyOffline = 4,
    Offline = 5,
    BeingErased = 6,
    Erased = 7
};
Q_ENUM_NS(DefinitionState)

enum class ValueState
{
    OutOfSync = 0,
    Syncing = 1,
    InSync = 2,
    InSyncConflict = 3,
    CmdsQueued = 4
};
Q_ENUM_NS(ValueState)

enum class SyncLossReason
{
    Unknown = 0,
    UnreadableFormat = 1
};
Q_ENUM_NS(SyncLossReason)

} // namespace Tav::Cus
