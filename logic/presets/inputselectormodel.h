#pragma once

#include <QAbstractListModel>
#include <QByteArray>

namespace Tav {

// One row per input kind of a device: the kind's name for display, the kind itself under the first user role.
class InputSelectorModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit InputSelectorModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Resets the model only when the kinds change.
    void setInputKinds(const QByteArray &inputKinds);
    const QByteArray &inputKinds() const { return m_inputKinds; }

private:
    QByteArray m_inputKinds;
};

} // namespace Tav
