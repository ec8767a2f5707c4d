#pragma once

// The editor of the EQ or filter list below one channel item: the combined response with draggable markers,
// the table of the items, and the buttons that add an item and copy the items to the sibling channels. GUI
// thread only.

#include "core/preset/tiaddr.h"
#include "ui/editing/dynamiceqtablemodel.h"

#include <QDialog>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QWidget>

class AbstractTreeTableModel;
class EqGui;
class EqTableModel;
class QDialogButtonBox;
class QLabel;
class QListView;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace Ost {
class DPreset;
}

// Selection off, all edit triggers, the hover frame, fitted to the contents.
void applyEqTableSettings(QTableView *table);

// Copies the EQs of the source channel into the destination: all of them (mode 0), or the special (1) or
// non-special (2) ones in place of the destination's of that kind. Checks the destination's resulting count
// against its family rule first; returns false and changes nothing when it would leave the bounds.
bool copyEqsToChannel(Ost::DPreset *preset, const Ost::TIAddr &source, const Ost::TIAddr &destination, int mode);

// Shows the rows of an EQ model whose "is-special" equals the flag (a row without one counts as not special).
class RoomEqFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    RoomEqFilterModel(EqTableModel *source, bool special, QObject *parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    EqTableModel *m_source;
    bool m_special;
};

// The EQ table of the designer's editors: fixed cell sizes and greyed inactive rows.
class DeveloperEqTableModel : public DynamicEqTableModel
{
    Q_OBJECT

public:
    explicit DeveloperEqTableModel(QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class CopyEqsToSiblingsDialog : public QDialog
{
    Q_OBJECT

public:
    CopyEqsToSiblingsDialog(Ost::DPreset *preset, const Ost::TIAddr &source, int mode, const QString &title,
                            QWidget *parent = nullptr);

    QListView *listView() const { return m_listView; }
    QLabel *warningText() const { return m_warningText; }
    QDialogButtonBox *buttonBox() const { return m_buttonBox; }

public Q_SLOTS:
    void accept() override;

private:
    Ost::DPreset *m_preset;
    Ost::TIAddr m_source;
    int m_mode;
    QListView *m_listView;
    QLabel *m_warningText;
    QDialogButtonBox *m_buttonBox;
};

class EqEditor : public QWidget
{
    Q_OBJECT

public:
    explicit EqEditor(QWidget *parent = nullptr);
    ~EqEditor() override;

    void initialize(Ost::DPreset *preset, AbstractTreeTableModel *model, const QString &title,
                    const Ost::TIAddr &baseAddress, bool offerCopy);
    void setBaseAddress(const Ost::TIAddr &address);
    void setColumnWidthRatios(const QList<double> &ratios);
    const QList<double> &columnWidthRatios() const { return m_ratios; }
    // 0 all items, 1 only the special ones, 2 only the others.
    void setRoomEqFilter(int mode);
    int roomEqFilter() const { return m_filterMode; }

    EqGui *eqGui() const { return m_eqGui; }
    QTableView *eqTableView() const { return m_eqTableView; }
    QPushButton *addEqButton() const { return m_addEqButton; }
    QPushButton *copyButton() const { return m_copyButton; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void addElement();

private:
    void updateButtons();
    void updateFilterColumns();
    void applyColumnWidths();
    void openCopyDialog();
    void showModel(QAbstractItemModel *shown);

    QVBoxLayout *m_verticalLayout;
    EqGui *m_eqGui;
    QTableView *m_eqTableView;
    QPushButton *m_addEqButton;
    QPushButton *m_copyButton;

    Ost::DPreset *m_preset = nullptr;
    AbstractTreeTableModel *m_model = nullptr;
    RoomEqFilterModel *m_proxy = nullptr;
    int m_filterMode = 0;
    QString m_title;
    Ost::TIAddr m_base;
    QList<double> m_ratios;
};
