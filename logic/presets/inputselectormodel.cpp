/*
 * Lists a device's input kinds as rows; setInputKinds replaces the byte array that rowCount and
 * data read.
 */
#include "logic/presets/inputselectormodel.h"

#include "logic/presets/inputchoices.h"

namespace Tav {

InputSelectorModel::InputSelectorModel(QObject *parent) : QAbstractListModel(parent) {}

int InputSelectorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_inputKinds.size();
}

QVariant InputSelectorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_inputKinds.size())
        return {};
    // Without the cast, a byte from 128 up would turn negative where char is signed.
    const int kind = quint8(m_inputKinds.at(index.row()));
    if (role == Qt::DisplayRole)
        return inputTypeName(kind);
    if (role == Qt::UserRole)
        return kind;
    return {};
}

void InputSelectorModel::setInputKinds(const QByteArray &inputKinds)
{
    if (inputKinds == m_inputKinds)
        return;
    // Views drop their old rows here, so the bytes must change between begin and end.
    beginResetModel();
    m_inputKinds = inputKinds;
    endResetModel();
}

} // namespace Tav
