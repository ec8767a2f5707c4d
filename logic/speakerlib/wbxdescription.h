#pragma once

#include "logic/speakerlib/wbxid.h"

#include <QList>
#include <QString>

namespace Tav {

class SpeakerLibrary;

// The record of one package, built from its top-level object. The empty record stands for an unknown package.
struct WbxDescription
{
    QString name;
    QString wbxId;
    int version = -1;
    quint8 vendorId = 255; // 255: not set
    QList<WbxId> componentIds;
    QList<WbxId> frameIds;
    QList<WbxId> systemIds;
    const SpeakerLibrary *library = nullptr; // the library that read the package, not owned
    bool loaded = false;                     // set as the last step of a successful load
    QString failure;                         // the message of the load that failed; empty otherwise
};

} // namespace Tav
