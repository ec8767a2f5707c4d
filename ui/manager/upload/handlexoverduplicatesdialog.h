#pragma once

// Asks what to do with crossover presets a device already holds: send them again to the places they occupy,
// skip them, or cancel the upload. The choice covers every listed duplicate at once.

#include "core/preset/xoverpresetinfolist.h"
#include "logic/presets/presetidentifiers.h"

#include <QDialog>
#include <QString>
#include <QVector>

class QLabel;
class QListView;
class QPushButton;
class QStringListModel;

namespace Tav {

class HandleXoverDuplicatesDialog : public QDialog
{
public:
    // duplicates: (database position, device position) pairs; the texts come from the database list.
    HandleXoverDuplicatesDialog(const Ost::XoverPresetInfoList &databaseList,
                                QVector<XoverDuplicate> duplicates, const QString &deviceName,
                                QWidget *parent = nullptr);

    // Database positions, read once exec has returned.
    QVector<Ost::XoverPresetPosition> skipList() const { return m_skipList; }
    QVector<Ost::XoverPresetPosition> reuploadList() const { return m_reuploadList; }

private:
    QVector<Ost::XoverPresetPosition> databasePositions() const;

    QLabel *m_explanation;
    QListView *m_duplicateList;
    QPushButton *m_cancelButton;
    QPushButton *m_skipButton;
    QPushButton *m_reuploadButton;
    QStringListModel *m_model;

    QVector<XoverDuplicate> m_duplicates;
    QVector<Ost::XoverPresetPosition> m_skipList;
    QVector<Ost::XoverPresetPosition> m_reuploadList;
};

} // namespace Tav
