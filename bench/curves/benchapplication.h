#pragma once

#include <QCoreApplication>

// The one application object of the benchmarks, for signals, timers and queued calls.
inline QCoreApplication &benchApplication()
{
    static int argc = 1;
    static char name[] = "ost_curves_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}
