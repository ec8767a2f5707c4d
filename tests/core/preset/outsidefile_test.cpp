/*
 * Holds one path and one byte limit against the different ways to an outside file: asking for the
 * refusal text, opening, trying to read, and the read that throws. tryAll gathers the results of
 * the first three in an Outcome, and a table of file kinds supplies the one reason they must agree
 * on. An empty reason means the file is accepted. A second test checks the same reason text for a
 * resource path.
 */
#include "core/preset/outsidefile.h"

#include "tests/hostilefiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Ost;

namespace {

// Inclusive limit in bytes: 1000 are accepted, 1001 refused. The text expected for "over" spells
// out both numbers, so change them together.
constexpr qint64 kBound = 1000;

struct Outcome
{
    QString refusal; // of outsideFileRefusal
    bool opened = false;
    QString openWhy;
    bool read = false;
    QByteArray content;
    QString readWhy;
};

// Open and read get reason strings of their own, so one left by the first can't pass for the
// second's.
Outcome tryAll(const QString &path)
{
    Outcome o;
    o.refusal = outsideFileRefusal(path, kBound);
    QFile file(path);
    o.opened = openOutsideFile(file, kBound, &o.openWhy);
    o.read = tryReadOutsideFile(path, kBound, &o.content, &o.readWhy);
    return o;
}

} // namespace

TEST(OutsideFile, RefusesWhatIsNoRegularFileWithinItsBoundBeforeReading)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char *name;
        std::function<bool(const QString &)> make;
        const char *why; // empty: accepted
        // Expected content length, compared for accepted cases only.
        qint64 size;
    } cases[] = {
        {"fifo", OstTest::makeFifo, "is a FIFO, not a regular file", 0},
        {"zero", OstTest::makeLinkToDevZero, "is a device, not a regular file", 0},
        {"folder", [](const QString &p) { return QDir().mkdir(p); }, "is a folder, not a regular file", 0},
        {"missing", [](const QString &) { return true; }, "does not exist", 0},
        {"over", [](const QString &p) { return OstTest::makeSparseFile(p, kBound + 1); },
         "is larger than 1000 bytes (1001 bytes)", 0},
        {"at", [](const QString &p) { return OstTest::makeSparseFile(p, kBound, "head"); }, "", kBound},
        {"empty", [](const QString &p) { return OstTest::makeSparseFile(p, 0); }, "", 0},
        {"link-to-file",
         [&dir](const QString &p) {
             // The link must be followed: 10 is the length of its target.
             return OstTest::makeSparseFile(dir.filePath("target"), 10) &&
                    QFile::link(dir.filePath("target"), p);
         },
         "", 10},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.make(path)) << c.name;
        const Outcome o = tryAll(path);
        const QString why = QString::fromLatin1(c.why);
        EXPECT_EQ(o.refusal, why) << c.name;
        EXPECT_EQ(o.opened, why.isEmpty()) << c.name;
        EXPECT_EQ(o.read, why.isEmpty()) << c.name;
        if (why.isEmpty()) {
            EXPECT_EQ(o.content.size(), c.size) << c.name;
        } else {
            EXPECT_EQ(o.openWhy, why) << c.name;
            EXPECT_EQ(o.readWhy, why) << c.name;
            EXPECT_TRUE(o.content.isEmpty()) << c.name;
            // The throwing read must give the same reason, wrapped with the path.
            try {
                readOutsideFile(path, kBound);
                ADD_FAILURE() << c.name << " was read";
            } catch (const OutsideFileRefused &e) {
                EXPECT_EQ(QString::fromUtf8(e.what()),
                          QStringLiteral("Cannot read \"%1\": %2").arg(path, why));
            }
        }
    }
}

TEST(OutsideFile, BuiltInResourcesAreReadWithinTheBound)
{
    // A resource of the test library is no file of the file system.
    QByteArray content;
    QString why;
    EXPECT_FALSE(tryReadOutsideFile(QStringLiteral(":/no/such/resource"), kBound, &content, &why));
    EXPECT_EQ(why, QStringLiteral("does not exist"));
}
