#pragma once

#include <QString>

class QWidget;

namespace Tav {
class MeasurementListModel;
}

// Lets the user pick a loudspeaker measurement (.spk, MLSSA .frq, CLIO .mls, CLIO Pocket .crp, or any text or
// CSV file through the text import dialog) and adds it to the list. The folder of the last file imported is
// kept in the settings under settingsKey. Answers the row of the added measurement, or −1 when nothing was
// added; failures are shown in message boxes. Dialogs go through OstGui::userDialogs(). GUI thread only.
int importMeasurementFile(const QString &caption, Tav::MeasurementListModel *model, QWidget *parent,
                          const QString &settingsKey);
