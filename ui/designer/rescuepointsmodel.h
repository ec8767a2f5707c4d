#pragma once

// The rescue points of one prefix in the rescue folder: former working-state files the application moved
// aside, oldest first, each described by a helper that also restores them. Column 2 is a delete button.

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDir>
#include <QIcon>
#include <QString>
#include <QVector>

#include <memory>

class RescuePointsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum State
    {
        Understood,
        FromNewerVersion,
        Unreadable
    };
    struct Description
    {
        QDateTime date;
        QString name;
        State state = Unreadable;
        QString details; // HTML
    };
    class Helper
    {
    public:
        virtual ~Helper();
        virtual Description describe(const QString &path) = 0;
        virtual void restore(const QString &path) = 0;
    };

    // Takes the helper; lists the folder at once.
    RescuePointsModel(const QDir &folder, const QString &prefix, Helper *helper, const QIcon &deleteIcon,
                      QObject *parent = nullptr);
    ~RescuePointsModel() override;

    void reload();
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Column 2, edit role: deletes the row's file; the result of the removal.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    int understoodCount() const;
    void restore(int row);

private:
    struct Entry
    {
        QString fileName;
        Description description;
    };

    QDir m_folder;
    QString m_prefix;
    QIcon m_deleteIcon;
    std::unique_ptr<Helper> m_helper;
    QVector<Entry> m_entries;
};
