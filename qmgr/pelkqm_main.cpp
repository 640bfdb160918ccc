// pelkqm: create, delete and list queue managers, and run MQSC commands.
#include "mqsc/mqsc.h"

int main(int argc, char **argv) { return pelkqm::AdminMain(argc, argv); }
