// The MQI structures the transfer passes on its calls.
#pragma once

#include "mq/mqi.h"
#include "run/run_options.h"

// The MQI structures the run passes, reused for every call; a call's output
// fields stay in them for the next call. Each starts as IBM's published
// default at version 1 (MQPMO PubLevel 9, MQSD SubLevel 1). The message
// descriptor belongs to the message in hand (transfer/message.h).
struct RunMqStructures {
  MQOD InputOd = MQOD_DEFAULT;     // the input queue or subscription queue
  MQOD ReplyOd = MQOD_DEFAULT;     // the reply queue of -r+
  MQOD OutputOd = MQOD_DEFAULT;    // the output side (queue, distribution list, topic)
  MQPMO Pmo = MQPMO_DEFAULT;       // put options (-a f F #p change Options at once)
  MQGMO Gmo = MQGMO_DEFAULT;       // get options (-w and -a #g change Options at once)
  MQSD Sd = MQSD_DEFAULT;          // subscription descriptor (-Aa, -Ai fill the Pub fields)
  MQSRO Sro = MQSRO_DEFAULT;       // subscription request options
  MQCMHO Cmho = MQCMHO_DEFAULT;    // create-message-handle options
  MQRR ResponseRecs[kMaxOutputs] = {};  // distribution-list response records
  MQPMR PutMsgRecs[kMaxOutputs] = {};   // distribution-list put message records
};

// The run's structures: the option handlers fill them, the transfer passes
// them (and the calls' output fields stay in them).
RunMqStructures &MqStructs();

// Back to IBM's defaults.
void ResetMqStructures();
