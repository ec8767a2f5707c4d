#pragma once

// Stand-in: keeps what it is constructed with; it lists no DSP library entries yet.

#include <QObject>
#include <QString>

namespace Ost {
class DeviceConfigRepo;
}

namespace Tav {

class DspLibrary : public QObject
{
    Q_OBJECT

public:
    // The repository must outlive the library.
    DspLibrary(const Ost::DeviceConfigRepo *repository, const QString &demoProjectsDir,
               const QString &appDataDir, QObject *parent = nullptr);
    ~DspLibrary() override;

    const Ost::DeviceConfigRepo *repository() const { return m_repository; }
    const QString &demoProjectsDir() const { return m_demoProjectsDir; }
    const QString &appDataDir() const { return m_appDataDir; }

private:
    const Ost::DeviceConfigRepo *m_repository;
    QString m_demoProjectsDir;
    QString m_appDataDir;
};

} // namespace Tav
