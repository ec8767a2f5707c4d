// Group boxes squeezed into a row under the program's sheet keep room for their inset titles once the fitter
// is installed.

#include "ui/kit/appstyle.h"
#include "ui/kit/groupboxtitlefitter.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Where the sheet draws the title, in the box's coordinates.
QRect titleRect(QGroupBox *box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.textAlignment = box->alignment();
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
}

bool titleWhole(QGroupBox *box)
{
    const QRect title = titleRect(box);
    return title.right() < box->width() &&
           title.width() >= box->fontMetrics().horizontalAdvance(box->title());
}

struct Row
{
    Row()
    {
        window.setStyleSheet(OstGui::loadStyleSheet(&window));
        auto *layout = new QHBoxLayout(&window);
        for (const char *title : {"Sync State", "Input Configuration"}) {
            auto *box = new QGroupBox(QString::fromLatin1(title), &window);
            box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            auto *inner = new QHBoxLayout(box);
            inner->addWidget(new QLabel(QStringLiteral("o"), box));
            layout->addWidget(box);
            boxes.push_back(box);
        }
        // As narrow as the layout allows.
        window.resize(1, 100);
        window.show();
        QApplication::processEvents();
    }
    QWidget window;
    std::vector<QGroupBox *> boxes;
};

} // namespace

TEST(GroupBoxTitleFitter, SqueezedBoxesKeepTheirTitlesWhole)
{
    // Another test's style set-up may have installed it already.
    const bool wasInstalled = !qApp->findChildren<OstGui::GroupBoxTitleFitter *>().isEmpty();
    qDeleteAll(qApp->findChildren<OstGui::GroupBoxTitleFitter *>());
    {
        Row plain;
        // Qt's own hint leaves out the sheet's title inset: the title is cut.
        EXPECT_FALSE(titleWhole(plain.boxes[0]))
            << plain.boxes[0]->width() << " " << titleRect(plain.boxes[0]).right() << " "
            << titleRect(plain.boxes[0]).width();
    }
    OstGui::installGroupBoxTitleFitter();
    OstGui::installGroupBoxTitleFitter();
    EXPECT_EQ(qApp->findChildren<OstGui::GroupBoxTitleFitter *>().size(), 1);
    Row fitted;
    for (QGroupBox *box : fitted.boxes)
        EXPECT_TRUE(titleWhole(box)) << box->title().toStdString() << " " << box->width() << " "
                                     << titleRect(box).right() << " " << titleRect(box).width();
    // Within a maximum the owner set.
    QGroupBox capped(QStringLiteral("Measurement Info"));
    capped.setMaximumWidth(40);
    OstGui::GroupBoxTitleFitter::fit(capped);
    EXPECT_EQ(capped.minimumWidth(), 40);
    if (!wasInstalled)
        qDeleteAll(qApp->findChildren<OstGui::GroupBoxTitleFitter *>());
}
