#include <QCoreApplication>

#include <gtest/gtest.h>

// Shared main of the non-GUI tests: an application object for signals, queued calls and deferred deletes.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
