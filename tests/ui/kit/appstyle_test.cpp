/*
 * Checks how styling is found and applied: variables are parsed from a file, put into a style
 * sheet together with scaled lengths, and icons are loaded from the built-in resources or a live
 * directory. Tests build that directory in a temporary folder and point the code at it through
 * LiveDir. The directory, the variables and the scale are globals shared by all these tests, so a
 * test that changes them restores or clears them. Built-in files need ostInitAppResources() to
 * have run first.
 */
#include "ui/kit/appstyle.h"

#include "tests/hostilefiles.h"

#include "resources/appresources.h"
#include "ui/kit/applicationiconprovider.h"
#include "ui/kit/globalstyleparams.h"
#include "ui/kit/guihelpers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMovie>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Returns void because ASSERT_TRUE leaves the enclosing function with a plain return. A failure
// ends this helper but not the calling test, which carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Writes a 4x4 image in one solid colour, so a single pixel tells which file an icon came from.
void writePng(const QString &path, const QColor &colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path));
}

// Gives an invalid QColor when the icon has no pixmap, which differs from the colours the tests
// compare with. A 4x4 image is sampled at pixel (2, 2).
QColor centreColour(const QIcon &icon, QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off)
{
    const QImage image = icon.pixmap(QSize(4, 4), mode, state).toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// Sets the live styling directory for one test and restores the built-in style afterwards.
struct LiveDir
{
    explicit LiveDir(const QString &dir) { OstGui::liveStyleDir = dir; }
    ~LiveDir()
    {
        // Being in a destructor, this also runs when an ASSERT ends the test early, so the next
        // test does not inherit the directory or its variables.
        OstGui::liveStyleDir.clear();
        OstGui::styleVariables.clear();
    }
};

// Every icon name that the windows ask for, in every variant of the built-in set.
const char *const iconNames[] = {
    "arrowdown",   "arrowup",      "article32",        "bag32",     "bargraph32",    "basic-link32",
    "block32",     "box32",        "boxupload32",      "check32",   "circleleft32",  "download32",
    "exchange32",  "factory32",    "folder32",         "gear32",    "glitter32",     "leftturnarrow32",
    "lightbulb32", "linedpaper32", "linedpaperplus32", "lock32",    "minus32",       "monitor32",
    "objgroup32",  "paper32",      "paperplus32",      "pencil32",  "phaseinvert32", "plus32",
    "recycle32",   "smile32",      "spanner32",        "speaker32", "speakermute32", "turnright32",
    "unlock32",    "upload32",     "warning32",        "wrench32"};

} // namespace

TEST(StyleVariables, OnlyAtLinesCountAndLongestNameComesFirst)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("style-variables.cfg"));
    // Three of these lines count. The comment, the empty line and the name without "@" are
    // skipped, and so are the indented name and the line with a second "=".
    writeFile(path, "@base = rgb(1,2,3)\n"
                    "# a comment\n"
                    "\n"
                    "@baseColour = rgb(255,201,  0)\n"
                    "  @indented = rgb(9,9,9)\n"
                    "@twoEquals = a=b\n"
                    "plain = rgb(4,4,4)\n"
                    "@grayBlack=  rgb(18,18,18)  \n");
    const OstGui::StyleVariables vars = OstGui::parseStyleVariables(path);
    ASSERT_EQ(vars.size(), 3);
    // Ordered by length of name and not by place in the file: 11, 10 and 5 characters. Values lose
    // the blanks at their ends but keep those inside, as in "201,  0".
    EXPECT_EQ(vars[0], std::make_pair(QStringLiteral("@baseColour"), QStringLiteral("rgb(255,201,  0)")));
    EXPECT_EQ(vars[1], std::make_pair(QStringLiteral("@grayBlack"), QStringLiteral("rgb(18,18,18)")));
    EXPECT_EQ(vars[2], std::make_pair(QStringLiteral("@base"), QStringLiteral("rgb(1,2,3)")));

    EXPECT_TRUE(OstGui::parseStyleVariables(tmp.filePath(QStringLiteral("missing.cfg"))).isEmpty());
    // A live styling folder may hold anything: a FIFO or a device is not waited on, a huge file not read.
    const QString carriageReturns = tmp.filePath(QStringLiteral("crlf.cfg"));
    writeFile(carriageReturns, "@base = rgb(1,2,3)\r\n");
    // The carriage return of a Windows line end must not stay in the value. value(0) gives an
    // empty pair for an empty list, so a parse failure shows as a mismatch and not as an access
    // out of range.
    EXPECT_EQ(OstGui::parseStyleVariables(carriageReturns).value(0).second, QStringLiteral("rgb(1,2,3)"));
    const QString fifo = tmp.filePath(QStringLiteral("fifo.cfg"));
    const QString zero = tmp.filePath(QStringLiteral("zero.cfg"));
    const QString over = tmp.filePath(QStringLiteral("over.cfg"));
    // The oversized file is one byte past the limit and starts with a valid line, so an empty
    // result means that it was refused as a whole and not read up to the limit.
    ASSERT_TRUE(OstTest::makeFifo(fifo) && OstTest::makeLinkToDevZero(zero) &&
                OstTest::makeSparseFile(over, OstGui::maxStyleFileBytes + 1, "@base = rgb(1,2,3)\n"));
    for (const QString &path : {fifo, zero, over})
        EXPECT_TRUE(OstGui::parseStyleVariables(path).isEmpty()) << path.toStdString();
}

TEST(ScaleLogicalPixels, SubstitutesLongNamesFirstAndScalesLpx)
{
    const double savedScale = OstGui::dpiScale;
    const OstGui::StyleVariables savedVars = OstGui::styleVariables;
    OstGui::dpiScale = 1.5;
    // The longer name has to come first. Were @base replaced before it, "@baseColour" would turn
    // into "rgb(1,2,3)Colour".
    OstGui::styleVariables = {{QStringLiteral("@baseColour"), QStringLiteral("rgb(255,201,0)")},
                              {QStringLiteral("@base"), QStringLiteral("rgb(1,2,3)")}};

    const QString sheet = OstGui::scaleLogicalPixels(
        QStringLiteral("a { color: @baseColour; background: @base; border: @undefined; "
                       "margin: -3lpx 4lpx 0lpx 10px; width: 99999999999lpx; }"),
        nullptr);
    // At scale 1.5, -3lpx is -4.5 and becomes -5px, 4lpx becomes 6px and 0lpx stays 0. Plain px
    // lengths and undefined names pass through unchanged, and a number too large for an int ends
    // as 0px.
    EXPECT_EQ(sheet, QStringLiteral("a { color: rgb(255,201,0); background: rgb(1,2,3); border: @undefined; "
                                    "margin: -5px 6px 0px 10px; width: 0px; }"));

    OstGui::dpiScale = savedScale;
    OstGui::styleVariables = savedVars;
}

TEST(StyleFiles, LiveDirectoryReplacesOnlyTheFilesItHolds)
{
    // Paths that begin with ":/" are Qt resources, which have to be registered before they can be
    // read.
    ostInitAppResources();
    QTemporaryDir tmp;
    writeFile(tmp.filePath(QStringLiteral("style.qss")), "QWidget { border: 2lpx solid @grayBlack; }");
    LiveDir live(tmp.path());

    EXPECT_TRUE(OstGui::hasLiveStyleDir());
    // The folder holds a style sheet but no icons, and the two are judged apart: a live directory
    // alone does not switch the icon set.
    EXPECT_FALSE(OstGui::hasCustomIcons());
    EXPECT_EQ(OstGui::styleFilePath(QStringLiteral("style.qss")), tmp.filePath(QStringLiteral("style.qss")));
    EXPECT_EQ(OstGui::styleFilePath(QStringLiteral("style-variables.cfg")),
              QStringLiteral(":/style-variables.cfg"));
    EXPECT_EQ(OstGui::styleFilePath(QStringLiteral("report.css")), QStringLiteral(":/report.css"));

    // The lookup is made per file: the variables come from the resources here, while the sheet
    // that uses them comes from the live directory.
    OstGui::styleVariables =
        OstGui::parseStyleVariables(OstGui::styleFilePath(QStringLiteral("style-variables.cfg")));
    EXPECT_EQ(OstGui::styleVariables.size(), 16); // the built-in variables
    const double savedScale = OstGui::dpiScale;
    OstGui::dpiScale = 1.0;
    // The live sheet gets the built-in value of @grayBlack, with the blanks inside it kept, and
    // 2lpx at scale 1.0 becomes 2px.
    EXPECT_EQ(OstGui::parseStyleSheet(QStringLiteral("style.qss"), nullptr),
              QStringLiteral("QWidget { border: 2px solid rgb( 18, 18, 18); }"));
    EXPECT_TRUE(OstGui::parseStyleSheet(QStringLiteral("report.css"), nullptr).isEmpty());
    OstGui::dpiScale = savedScale;
}

TEST(StyleFiles, BuiltInSheetUsesOnlyDefinedVariables)
{
    ostInitAppResources();
    OstGui::styleVariables = OstGui::parseStyleVariables(QStringLiteral(":/style-variables.cfg"));
    const QString sheet = OstGui::parseStyleSheet(QStringLiteral("style.qss"), nullptr);
    // Cleared before the first ASSERT, which could otherwise leave the test with the global still
    // filled.
    OstGui::styleVariables.clear();
    ASSERT_FALSE(sheet.isEmpty());
    EXPECT_FALSE(sheet.contains(QStringLiteral("lpx")));
    // The two link-indicator colours are the only references left undefined, so their defaults stay.
    QString rest = sheet;
    rest.remove(QStringLiteral("@complement2Colour")).remove(QStringLiteral("@complement1Colour"));
    // Defined names have been replaced by now, so an "@" still present belongs to a name that the
    // variables file does not define. The message prints the sheet to help find it.
    EXPECT_FALSE(rest.contains(QLatin1Char('@'))) << rest.toStdString();
}

TEST(IconThemes, BuiltInSetHasEveryNameInEveryVariant)
{
    ostInitAppResources();
    // The first two are the normal and disabled colours of icon kind 0, the last two those of kind
    // 1, as the colour test below expects.
    const char *const variants[] = {"2b1803", "000000", "ffffff", "808080"};
    for (const char *name : iconNames) {
        for (const char *variant : variants) {
            // For example "://resources/mono/col-2b1803/gear32.png". A new name in iconNames
            // therefore needs four images.
            const QString path = QStringLiteral("://resources/mono/col-%1/%2.png")
                                     .arg(QLatin1String(variant), QLatin1String(name));
            EXPECT_FALSE(QPixmap(path).isNull()) << path.toStdString();
        }
    }
    for (const char *path :
         {"://speaker", "://speakermute", "://speaker-disabled", "://speakermute-disabled", "://logo",
          // the scenario's devices
          ":/systemamp.png", ":/systemvm.png", ":/systemspeaker.png", ":/systemspeaker-active.png",
          ":/systemspeaker-mute.png", ":/systemspeaker-mute-active.png"})
        EXPECT_FALSE(QPixmap(QString::fromLatin1(path)).isNull()) << path;
    // The small one of the table rows and the windows' larger one.
    for (const auto &[path, size, frames] : {std::make_tuple("://resources/minibusy.gif", 16, 8),
                                             std::make_tuple("://styled-busy.gif", 48, 12)}) {
        QMovie busy(QString::fromLatin1(path));
        EXPECT_TRUE(busy.isValid()) << path;
        EXPECT_EQ(busy.frameCount(), frames) << path;
        // A QMovie has no current image until a frame is loaded, so this must come before the size
        // check.
        ASSERT_TRUE(busy.jumpToFrame(0)) << path;
        EXPECT_EQ(busy.currentImage().size(), QSize(size, size)) << path;
    }
}

TEST(IconThemes, BuiltInThemeTakesTheColourOfTheKind)
{
    ostInitAppResources();
    const struct
    {
        int kind;
        QColor normal;
        QColor disabled;
    } cases[] = {{0, QColor(0x2b, 0x18, 0x03), QColor(0, 0, 0)},
                 {1, QColor(0xff, 0xff, 0xff), QColor(0x80, 0x80, 0x80)}};
    for (const auto &c : cases) {
        const QIcon icon =
            ApplicationIconProvider::loadIcon(QStringLiteral("box32"), c.kind, QStringLiteral("lock32"));
        // Sample a stroke pixel of the glyph: the opaque pixels are drawn in the variant's colour.
        for (const auto &[mode, colour] :
             {std::make_pair(QIcon::Normal, c.normal), std::make_pair(QIcon::Disabled, c.disabled)}) {
            const QImage image = icon.pixmap(QSize(32, 32), mode, QIcon::Off).toImage();
            ASSERT_FALSE(image.isNull());
            bool found = false;
            // Stops at the first fully opaque pixel in row order. Partly transparent edge pixels
            // are passed over, since their stored colour can be off by rounding.
            for (int y = 0; y < image.height() && !found; ++y)
                for (int x = 0; x < image.width() && !found; ++x)
                    if (image.pixelColor(x, y).alpha() == 255) {
                        EXPECT_EQ(image.pixelColor(x, y).rgb(), colour.rgb()) << c.kind;
                        found = true;
                    }
            // Without this, an image with no opaque pixel would pass, as the comparison in the
            // loop would not have run.
            EXPECT_TRUE(found);
        }
        EXPECT_FALSE(icon.pixmap(QSize(32, 32), QIcon::Normal, QIcon::On).isNull());
    }
}

TEST(IconThemes, CustomThemeTakesEveryIconFromTheLiveDirectory)
{
    QTemporaryDir tmp;
    // Four folders get four different colours, so a mix-up between button and table or between
    // normal and disabled shows up in the colour.
    writePng(tmp.filePath(QStringLiteral("icons/button/gear32.png")), Qt::red);
    writePng(tmp.filePath(QStringLiteral("icons/button-disabled/gear32.png")), Qt::darkRed);
    writePng(tmp.filePath(QStringLiteral("icons/table/gear32.png")), Qt::green);
    writePng(tmp.filePath(QStringLiteral("icons/table-disabled/gear32.png")), Qt::darkGreen);
    LiveDir live(tmp.path());
    // Checked with ASSERT because the colours below mean nothing if the built-in set is still in
    // use.
    ASSERT_TRUE(OstGui::hasCustomIcons());

    const QIcon button = ApplicationIconProvider::loadIcon(QStringLiteral("gear32"), 0, QString());
    EXPECT_EQ(centreColour(button), QColor(Qt::red));
    EXPECT_EQ(centreColour(button, QIcon::Disabled), QColor(Qt::darkRed));
    // Kind 3 reads from the table folders, where kind 0 above reads from the button folders.
    const QIcon table = ApplicationIconProvider::loadIcon(QStringLiteral("gear32"), 3, QString());
    EXPECT_EQ(centreColour(table), QColor(Qt::green));
    EXPECT_EQ(centreColour(table, QIcon::Disabled), QColor(Qt::darkGreen));

    // Not in the live directory: no fallback to the built-in set.
    const QIcon missing = ApplicationIconProvider::loadIcon(QStringLiteral("lock32"), 0, QString());
    EXPECT_TRUE(missing.pixmap(QSize(4, 4)).isNull());

    // An icon there may be anything: a FIFO or a device is not waited on, a huge file not read.
    const QString fifo = tmp.filePath(QStringLiteral("icons/button/fifo32.png"));
    const QString zero = tmp.filePath(QStringLiteral("icons/button/zero32.png"));
    const QString over = tmp.filePath(QStringLiteral("icons/button/over32.png"));
    // The oversized file begins like a PNG and is one byte past the limit. All three sit in the
    // folder that kind 0 reads, so the lookup does reach them.
    ASSERT_TRUE(OstTest::makeFifo(fifo) && OstTest::makeLinkToDevZero(zero) &&
                OstTest::makeSparseFile(over, OstGui::maxStyleFileBytes + 1, "\x89PNG"));
    for (const char *name : {"fifo32", "zero32", "over32"})
        EXPECT_TRUE(ApplicationIconProvider::loadIcon(QString::fromLatin1(name), 0, QString())
                        .pixmap(QSize(4, 4))
                        .isNull())
            << name;
}

TEST(IndexBadges, ShowTheirNumberInThreeModes)
{
    const double savedScale = OstGui::dpiScale;
    // Pixmap sizes follow the global scale; at 1.0 the sizes below are plain pixels.
    OstGui::dpiScale = 1.0;
    const QIcon badge = OstGui::indexBadgeIcon(7, nullptr);
    EXPECT_EQ(badge.availableSizes(QIcon::Normal), QList<QSize>{QSize(18, 18)});
    // The active badge is two pixels larger than the normal and disabled ones.
    EXPECT_EQ(badge.availableSizes(QIcon::Active), QList<QSize>{QSize(20, 20)});
    EXPECT_EQ(badge.availableSizes(QIcon::Disabled), QList<QSize>{QSize(18, 18)});
    // The corner is outside the ellipse, the rim inside.
    const QImage normal = badge.pixmap(QSize(18, 18)).toImage();
    EXPECT_EQ(normal.pixelColor(0, 0).alpha(), 0);
    // Column 9 is the middle of the 18 pixels and row 2 lies just below the top edge.
    EXPECT_GT(normal.pixelColor(9, 2).alpha(), 0);
    OstGui::dpiScale = savedScale;
}
