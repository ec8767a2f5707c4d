#pragma once

// What the scenario needs of its simulation, which lives in a library above the scenario's: the scenario
// objects hold it through this interface. Made by the maker that the scenario configuration hands to the
// scenario database manager, with the manager as parent. GUI thread only.

#include <QObject>

#include <functional>

namespace Tav {

class ScenarioDbManager;

class AbstractSimulation : public QObject
{
    Q_OBJECT

public:
    explicit AbstractSimulation(QObject *parent = nullptr);
    ~AbstractSimulation() override;
};

// Makes the simulation of a manager, as the manager's child.
using SimulationMaker = std::function<AbstractSimulation *(ScenarioDbManager *)>;

} // namespace Tav
