// A small program around OstApplication for the tests: an exception escaping an event handler in a headless
// run, and a file-open request of the platform.
//   ostappprobe throw-std|throw-cstring console|file
//   ostappprobe fileopen <path>

#include "app/logfile.h"
#include "app/ostapplication.h"

#include <QFileOpenEvent>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <stdexcept>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 100;
    const QByteArray scenario = argv[1];
    const QByteArray detail = argv[2];
    OstApplication app(QStringLiteral("MorvaneProbe"), QStringLiteral("Probe"), argc, argv);

    if (scenario == "fileopen") {
        QObject::connect(&app, &OstApplication::fileOpenRequested, [](const QString &path) {
            std::printf("file: %s\n", path.toUtf8().constData());
            QCoreApplication::exit(0);
        });
        QCoreApplication::postEvent(&app, new QFileOpenEvent(QString::fromUtf8(detail)));
        return app.exec();
    }

    const bool console = detail == "console";
    if (console) {
        qInstallMessageHandler(Ost::consoleMessageHandler);
    } else {
        Ost::logDir().openSession();
        qInstallMessageHandler(Ost::fileMessageHandler);
    }
    app.setHeadless(true, console);
    QTimer::singleShot(0, &app, [scenario] {
        if (scenario == "throw-std")
            throw std::runtime_error("probe failure");
        throw "probe text";
    });
    return app.exec();
}
