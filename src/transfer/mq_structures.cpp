/*
 * Holds the run's one shared set of MQI structures.
 */
#include "transfer/mq_structures.h"

namespace {
RunMqStructures gMqStructs;
}  // namespace

RunMqStructures &MqStructs() { return gMqStructs; }

void ResetMqStructures() { gMqStructs = RunMqStructures{}; }
