#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// Rows of text cells as a table: the column count is the first row's cell count, a cell beyond its row's end
// shows an empty text; the horizontal headers name the columns of a curve import layout (0 complex, 1 pressure
// and phase, 2 level and phase).
class StringTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit StringTableModel(QObject *parent = nullptr);
    ~StringTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Replaces the rows inside a model reset.
    void setRows(const QList<QStringList> &rows);
    void setColumnLayout(int layout);
    int columnLayout() const { return m_layout; }

private:
    QList<QStringList> m_rows;
    int m_layout = 0;
};
