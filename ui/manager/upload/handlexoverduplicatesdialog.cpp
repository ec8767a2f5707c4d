/*
 * Shows the duplicates as a read-only list and turns the pressed button into a list of positions.
 * The constructor builds the widgets, formats one rich text entry for each duplicate and chooses
 * the wording. Skip and Re-Upload both cover all duplicates but fill different lists, so at most
 * one of the two has content. After a cancel both are empty, and the caller has to go by the
 * result of exec.
 */
#include "ui/manager/upload/handlexoverduplicatesdialog.h"

#include "ui/kit/tabledelegates.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringListModel>
#include <QVBoxLayout>

namespace Tav {

// The parameter is moved from in the initialiser list, so the body must work on m_duplicates.
HandleXoverDuplicatesDialog::HandleXoverDuplicatesDialog(const Ost::XoverPresetInfoList &databaseList,
                                                         QVector<XoverDuplicate> duplicates,
                                                         const QString &deviceName, QWidget *parent)
    : QDialog(parent), m_duplicates(std::move(duplicates))
{
    resize(424, 387);
    setWindowTitle(tr("Re-Upload Presets?"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);

    // This text is a placeholder; one of the two branches further down replaces it.
    m_explanation = new QLabel(tr("The following presets are already installed on XYZ:"), this);
    m_explanation->setObjectName(QStringLiteral("explanation"));
    m_explanation->setWordWrap(true);
    // Device names show as they are.
    m_explanation->setTextFormat(Qt::PlainText);
    verticalLayout->addWidget(m_explanation);

    m_duplicateList = new QListView(this);
    m_duplicateList->setObjectName(QStringLiteral("duplicateList"));
    m_duplicateList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Items of a QStringListModel are editable by default, so without this line a double click
    // would open an editor.
    m_duplicateList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_duplicateList->setSelectionMode(QAbstractItemView::NoSelection);
    verticalLayout->addWidget(m_duplicateList);

    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_skipButton = new QPushButton(tr("Skip Presets"), this);
    m_skipButton->setObjectName(QStringLiteral("skipButton"));
    m_reuploadButton = new QPushButton(tr("Re-Upload Presets"), this);
    m_reuploadButton->setObjectName(QStringLiteral("reuploadButton"));
    // Buttons in a dialog are auto-default at first, and the focused one would then answer Enter.
    // Switching that off leaves Enter to the default button set below.
    for (QPushButton *b : {m_cancelButton, m_skipButton, m_reuploadButton}) {
        b->setAutoDefault(false);
        horizontalLayout->addWidget(b);
    }
    m_reuploadButton->setDefault(true);
    m_reuploadButton->setProperty("vid4_style", QStringLiteral("accent"));
    verticalLayout->addLayout(horizontalLayout);

    // The entries are rich text: the names from the database are escaped.
    QStringList entries;
    for (const XoverDuplicate &d : m_duplicates) {
        Ost::XoverPresetInfo info = databaseList.info(d.first);
        info.productLineName = info.productLineName.toHtmlEscaped();
        info.speakerComponentName = info.speakerComponentName.toHtmlEscaped();
        info.presetDisplayName = info.presetDisplayName.toHtmlEscaped();
        entries << threeLineTooltip(info);
    }
    m_model = new QStringListModel(entries, this);
    m_duplicateList->setModel(m_model);
    // A view does not take ownership of its delegate, hence the dialog as parent.
    m_duplicateList->setItemDelegate(new OstGui::HtmlDelegate(this));

    // If a library of 12 presets has 12 duplicates, skipping them would leave nothing to send, so
    // that button is hidden. With 3 duplicates out of 12 it stays.
    if (m_duplicates.size() == databaseList.totalPresetCount()) {
        m_explanation->setText(tr("This speaker library is already installed on \"%1\":").arg(deviceName));
        m_skipButton->hide();
    } else {
        m_explanation->setText(tr("The following presets are already installed on \"%1\":").arg(deviceName));
    }

    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_skipButton, &QPushButton::clicked, this, [this] {
        // The list is filled before accept, so it is complete when exec returns to the caller.
        m_skipList = databasePositions();
        accept();
    });
    connect(m_reuploadButton, &QPushButton::clicked, this, [this] {
        m_reuploadList = databasePositions();
        accept();
    });
}

QVector<Ost::XoverPresetPosition> HandleXoverDuplicatesDialog::databasePositions() const
{
    QVector<Ost::XoverPresetPosition> positions;
    for (const XoverDuplicate &d : m_duplicates)
        positions << d.first;
    return positions;
}

} // namespace Tav
