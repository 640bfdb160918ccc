// Placeholders for the run phases that other parts of the program carry out
// (see run_phases.h). They let the program link and answer "nothing to do";
// each is weak and is deleted when its real implementation lands.
#include "run/run_phases.h"

#include "mq/mq_api.h"
#include "mq/mq_library.h"
#include "run/run_options.h"

#define PELK_WEAK __attribute__((weak))

PELK_WEAK bool CheckOptionCombinations() { return true; }
PELK_WEAK void ComputeOutputOpenOptions() {}
PELK_WEAK bool LoadUserFormats() { return true; }
// Loads through the binding into a table of this file until the connection
// records (which hold each side's MqApi) take over.
PELK_WEAK int LoadConnectionLibrary(int side) {
  static MqApi apis[2];
  return LoadMqLibrary(Options().Connections[side].LibraryName, apis[side]);
}
PELK_WEAK void ConnectSide(int) {}
PELK_WEAK void ShareInputConnection() {}
PELK_WEAK void UseInputConnectionForConversion() {}
PELK_WEAK bool OpenRunObjects() { return true; }
PELK_WEAK void RunTransfer() {}
PELK_WEAK bool CommitPendingWork() { return true; }
PELK_WEAK void EndSubscription() {}
PELK_WEAK void EndRunConnections() {}
