#include "jvm/discovery_steps.h"

DiscoverySteps& discoverySteps() {
    static DiscoverySteps steps;
    return steps;
}

void resetDiscoverySteps() { discoverySteps() = DiscoverySteps(); }
