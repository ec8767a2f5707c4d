// The order list an order combo box offers, and the global id editor's blue prefix.

#include "ui/editing/filterordermodel.h"
#include "ui/editing/globalideditor.h"

#include "core/preset/dpreset.h"
#include "core/preset/treeitem.h"
#include "tests/ui/editing/editingfixture.h"

#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>

#include <gtest/gtest.h>

#include <climits>

using Ost::TIAddr;

namespace {

// The numbers the tests store as characteristic values; the expected orders below depend on them.
constexpr int Critical = 0, Bessel = 1, Butterworth = 2, LinkwitzRiley = 3;

TIAddr characteristicAt(int output)
{
    return TIAddr{"device", "output", output, "filter", 0, "characteristic"};
}

// Row r stands for order r + 1, so the result holds orders and not rows: with rows 1 and 3 enabled
// it is 2 and 4.
QList<int> enabledOrders(const FilterOrderModel &model)
{
    QList<int> orders;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.flags(model.index(r)) & Qt::ItemIsEnabled)
            orders << r + 1;
    }
    return orders;
}

// Counting starts at the step itself, so ordersUpTo(10, 2) gives 2, 4, 6, 8, 10. The step must be
// positive or the loop would not end.
QList<int> ordersUpTo(int highest, int step = 1)
{
    QList<int> orders;
    for (int o = step; o <= highest; o += step)
        orders << o;
    return orders;
}

} // namespace

TEST(FilterOrderModel, SixteenSlopesOfSixDbPerOctave)
{
    auto preset = OstTest::builtInPreset(6500, 1);
    FilterOrderModel model(preset.get(), {});
    // The texts need no characteristic addresses. Row r reads 6 * (r + 1), so row 15 gives 96.
    ASSERT_EQ(model.rowCount(), 16);
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("6 dB/Oct"));
    EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("12 dB/Oct"));
    EXPECT_EQ(model.index(15).data().toString(), QStringLiteral("96 dB/Oct"));
    EXPECT_FALSE(model.index(0).data(Qt::UserRole).isValid());
    EXPECT_FALSE(model.index(0).data(Qt::EditRole).isValid());
}

TEST(FilterOrderModel, OrdersTheCharacteristicsAllow)
{
    // An order is enabled only if both outputs allow it: Bessel leaves 1 to 10 and Linkwitz-Riley
    // the even ones, which together make 2, 4, 6, 8, 10.
    const struct
    {
        const char *what;
        int first;
        int second;
        QList<int> enabled;
    } cases[] = {
        {"Linkwitz-Riley: even orders", LinkwitzRiley, Butterworth, ordersUpTo(16, 2)},
        {"Bessel: up to 10", Critical, Bessel, ordersUpTo(10)},
        {"Bessel and Linkwitz-Riley: even up to 10", Bessel, LinkwitzRiley, ordersUpTo(10, 2)},
        {"Butterworth and Critical: all", Butterworth, Critical, ordersUpTo(16)},
    };
    auto preset = OstTest::builtInPreset(6500, 2);
    // The filter has to exist before its characteristic can be reached, as the items are used
    // below without a check.
    for (int n : {0, 1})
        preset->setChildCount(TIAddr{"device", "output", n}, QStringLiteral("filter"), 1);
    const QList<TIAddr> addresses{characteristicAt(0), characteristicAt(1)};
    // The same model serves all the cases, so its flags must follow the preset's values without
    // the addresses being set again.
    FilterOrderModel model(preset.get(), addresses);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        preset->item(characteristicAt(0))->setValue(c.first);
        preset->item(characteristicAt(1))->setValue(c.second);
        EXPECT_EQ(enabledOrders(model), c.enabled);
    }
    // No addresses, or addresses that name nothing: every order.
    preset->item(characteristicAt(0))->setValue(LinkwitzRiley);
    // Output 0 now holds Linkwitz-Riley, which would leave only even orders if its address were
    // still in use. The full list shows that it is not.
    model.setCharacteristicAddresses({});
    EXPECT_EQ(enabledOrders(model), ordersUpTo(16));
    model.setCharacteristicAddresses({characteristicAt(5)});
    EXPECT_EQ(enabledOrders(model), ordersUpTo(16));
    // A pattern reaches every output.
    model.setCharacteristicAddresses(
        TIAddr::pattern({"device", "output", TIAddr::AnyIndex{}, "filter", 0, "characteristic"}));
    // Output 1 still holds Critical from the last case and allows every order, so the limit to
    // even orders comes from output 0 alone.
    EXPECT_EQ(enabledOrders(model), ordersUpTo(16, 2));
}

namespace {

// Where the rendered editor shows blue text and where text of another colour.
struct Ink
{
    // The first columns start at the largest int and the last ones at -1, so the first matching
    // pixel replaces both. A last column still at -1 means the colour was not found.
    int blueFirst = INT_MAX;
    int blueLast = -1;
    int darkFirst = INT_MAX;
    int darkLast = -1;
    bool hasBlue() const { return blueLast >= 0; }
    bool hasDark() const { return darkLast >= 0; }
};

// Only columns are recorded, as the editor has a single line of text. Blue needs a strong blue
// channel with weak red and green, dark needs all three weak. The white background and the pale
// edges of smoothed letters match neither and are left out.
Ink inkOf(GlobalIdEditor &editor)
{
    const QImage image = editor.grab().toImage();
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 160 && c.red() < 90 && c.green() < 90) {
                ink.blueFirst = std::min(ink.blueFirst, x);
                ink.blueLast = std::max(ink.blueLast, x);
            } else if (c.blue() < 90 && c.red() < 90 && c.green() < 90) {
                ink.darkFirst = std::min(ink.darkFirst, x);
                ink.darkLast = std::max(ink.darkLast, x);
            }
        }
    }
    return ink;
}

// The thresholds in inkOf() rely on this look: no border that could count as dark, a white
// background and black text. The large font gives strokes with fully coloured pixels, and the
// width leaves room for the texts used here.
void prepare(GlobalIdEditor &editor)
{
    editor.setStyleSheet(QStringLiteral("QLineEdit { border: none; background: white; color: black; }"));
    QFont font = editor.font();
    font.setPointSize(28);
    editor.setFont(font);
    editor.resize(600, 60);
}

} // namespace

// Without a dot the whole text is blue; with the dot in front there is no prefix, so nothing is
// blue. Each case gets a fresh editor, so no formatting carries over from the one before.
TEST(GlobalIdEditor, DrawsTheTextBeforeTheFirstDotInBlue)
{
    const struct
    {
        const char *text;
        bool blue;
        bool dark;
    } cases[] = {{"abc.def.ghi", true, true}, {"abc", true, false}, {".abc", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        GlobalIdEditor editor;
        prepare(editor);
        editor.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(editor.text(), QString::fromLatin1(c.text));
        const Ink ink = inkOf(editor);
        EXPECT_EQ(ink.hasBlue(), c.blue);
        EXPECT_EQ(ink.hasDark(), c.dark);
        if (c.blue && c.dark) {
            // The comparison is strict: the two colours may not share a single column.
            EXPECT_LT(ink.blueLast, ink.darkFirst) << "the blue part is the first";
        }
    }
}

// The text arrives through an input method event and not through setText(), so the highlighting
// has to work on that path as well.
TEST(GlobalIdEditor, TextComposedByAnInputMethodIsHighlightedToo)
{
    GlobalIdEditor editor;
    prepare(editor);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("xyz.tail"));
    QCoreApplication::sendEvent(&editor, &commit);
    EXPECT_EQ(editor.text(), QStringLiteral("xyz.tail"));
    const Ink ink = inkOf(editor);
    EXPECT_TRUE(ink.hasBlue());
    EXPECT_TRUE(ink.hasDark());
    EXPECT_LT(ink.blueLast, ink.darkFirst);
}
