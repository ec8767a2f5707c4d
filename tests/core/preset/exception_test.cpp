/*
 * Checks the texts, the class hierarchy and the copying of the exceptions. Copying matters most
 * across threads: QtConcurrent keeps a clone of what a task throws and raises it in the waiting
 * thread. What arrives is a plain Exception with the original text, so handlers for derived
 * classes don't fire there.
 */
#include "core/preset/exception.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

#include <memory>

using namespace Ost;

TEST(Exception, MessagesAreComposedAndUtf8)
{
    EXPECT_STREQ(Exception(QString::fromUtf8("Größe µs")).what(), "Größe µs");
    EXPECT_STREQ(ConfigurationError("", "bad").what(), "ConfigurationError: Couldn't parse \"\": bad");
    EXPECT_STREQ(ConfigFileNotFoundError("/x/y.json").what(),
                 "ConfigurationError: Couldn't parse \"/x/y.json\": Failed to open config file");
    // The percent sequence in the name must come out as it stands and not be taken for a
    // placeholder while the message is composed.
    EXPECT_STREQ(IllegalDeviceName("a%1b").what(), "Illegal device name \"a%1b\".");
}

TEST(Exception, MembersAreCaughtThroughTheirBases)
{
    EXPECT_THROW(throw IllegalItemData("x"), TreeItemError);
    EXPECT_THROW(throw ChildNotFoundError("x"), TreeItemError);
    EXPECT_THROW(throw ConfigFileNotFoundError("f"), ConfigurationError);
    EXPECT_THROW(throw ConfigurationErrorJP("f"), ConfigurationError);
    EXPECT_THROW(throw SplitOffParseFailed("x"), Exception);
    EXPECT_THROW(throw TreeItemAddressError("x"), std::exception);
}

TEST(Exception, CloneAndRaiseKeepTheMessageButNotTheClass)
{
    const IllegalDeviceName original("dev");
    std::unique_ptr<Exception> copy(original.clone());
    EXPECT_STREQ(copy->what(), original.what());
    try {
        original.raise();
        FAIL() << "raise() did not throw";
    } catch (const IllegalDeviceName &) {
        FAIL() << "the most derived class must not survive raise()";
    } catch (const Exception &e) {
        EXPECT_STREQ(e.what(), original.what());
    }
}

TEST(Exception, CrossesAConcurrentTask)
{
    QFuture<void> f = QtConcurrent::run([] { throw IllegalDeviceName(QString::fromUtf8("Bühne")); });
    try {
        // The task's exception surfaces here. The derived handler is listed before the base one,
        // because after it it could never be reached.
        f.waitForFinished();
        FAIL() << "the task's exception was lost";
    } catch (const IllegalDeviceName &) {
        FAIL() << "caught as the derived class";
    } catch (const Exception &e) {
        EXPECT_STREQ(e.what(), "Illegal device name \"Bühne\".");
    }
}
