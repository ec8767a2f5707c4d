#pragma once

// Stand-in: the speaker library of a directory; it loads no packages yet and never scans a user folder.

#include <QObject>
#include <QString>

namespace Ost {
class DeviceConfigRepo;
}

namespace Tav {

class ProperSpeakerLibrary : public QObject
{
    Q_OBJECT

public:
    ProperSpeakerLibrary(const QString &directory, const Ost::DeviceConfigRepo *repository,
                         QObject *parent = nullptr);
    ~ProperSpeakerLibrary() override;

    const QString &directory() const { return m_directory; }
    const Ost::DeviceConfigRepo *repository() const { return m_repository; }

private:
    QString m_directory;
    const Ost::DeviceConfigRepo *m_repository;
};

} // namespace Tav
