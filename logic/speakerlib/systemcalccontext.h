#pragma once

// Stand-in: the calculation context of one loudspeaker system for the simulation. For now it only keeps what
// a system hands it (its identity, gain, placement and component values) and gives it back. GUI thread only.

#include <QList>
#include <QPair>
#include <QString>
#include <QVector3D>
#include <QVector>

namespace Ost {
class DeviceConfigRepo;
}

namespace Tav {

class SpeakerLibrary;

class SystemCalcContext
{
public:
    // Which system the context computes: its device identity, system type, setup and components.
    struct Identity
    {
        int category = 0;
        int vendorId = 255;
        int deviceTypeId = 0;
        int modelId = 0;
        QString systemType;
        QString clusterSetup;
        QList<QPair<QString, double>> components; // part id, mount angle (degrees)
    };
    using ComponentValues = QVector<QPair<double, int>>; // gain, filter setting; one per component

    SystemCalcContext() = default;
    // Neither is owned; both may be null.
    SystemCalcContext(const SpeakerLibrary *library, const Ost::DeviceConfigRepo *repository,
                      const Identity &identity);

    void setGain(double gain) { m_gain = gain; }
    // dirPhi in degrees about z.
    void setPlacement(const QVector3D &position, double dirPhi, bool flipped);
    void setComponentValues(const ComponentValues &values) { m_componentValues = values; }

    const SpeakerLibrary *library() const { return m_library; }
    const Ost::DeviceConfigRepo *repository() const { return m_repository; }
    const Identity &identity() const { return m_identity; }
    double gain() const { return m_gain; }
    QVector3D position() const { return m_position; }
    double dirPhi() const { return m_dirPhi; }
    bool isFlipped() const { return m_flipped; }
    const ComponentValues &componentValues() const { return m_componentValues; }

private:
    const SpeakerLibrary *m_library = nullptr;
    const Ost::DeviceConfigRepo *m_repository = nullptr;
    Identity m_identity;
    double m_gain = 0.0;
    QVector3D m_position;
    double m_dirPhi = 0.0;
    bool m_flipped = false;
    ComponentValues m_componentValues;
};

} // namespace Tav
