#include "logic/scenario/abstractsimulation.h"

namespace Tav {

AbstractSimulation::AbstractSimulation(QObject *parent) : QObject(parent) {}

AbstractSimulation::~AbstractSimulation() = default;

} // namespace Tav
