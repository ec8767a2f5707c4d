#pragma once

// Stand-in: turns object and scenario changes into audio-relevant changes; it reacts to nothing yet.

#include <QObject>

namespace Tav {

class ScenarioDbManager;

class ScenarioSignalFilter : public QObject
{
    Q_OBJECT

public:
    explicit ScenarioSignalFilter(ScenarioDbManager *manager);
    ~ScenarioSignalFilter() override;
};

} // namespace Tav
