#include "common/streams.h"

namespace {
ProcessStreams gStreams;
}  // namespace

ProcessStreams &Streams() { return gStreams; }

void ResetStreams() { gStreams = ProcessStreams{}; }
