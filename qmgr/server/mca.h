// Message channel agents: the sender that moves messages from a
// transmission queue to a partner queue manager, and the receiver that
// puts them to their destination queues there.
//
// THE BATCH PROTOCOL
//
// After the initial data, the sender asks the receiver for the sequence
// number of the last batch it committed (RESYNC_DATA both ways). Then it
// sends batches: each message a MESSAGE_DATA flow of segments, every
// segment behind an MSH (sequence number, bytes in this segment, message
// length), the message being the transmission queue's message as stored
// (its MQXQH, then the data). The last message of a batch asks for
// confirmation (CONFIRM_REQUEST); the receiver commits the batch and the
// new sequence number in one unit of work, then answers STATUS_DATA with
// REQUEST_ACCEPTED, status 0 and that sequence number; only then does the
// sender commit its gets. A receiver that cannot deliver a message
// answers with a status code (and the reason as its value) and ends.
//
// CRASH SAFETY (persistent messages, either side killed at any instant)
//
// 1. The sender gets a batch under syncpoint; before it sends the batch it
//    records the batch durably as in doubt: the sequence numbers and the
//    MsgIds of its messages (SYSTEM.CHANNEL.SYNCQ, a unit of work of its
//    own).
// 2. The receiver puts the messages, its record of the last committed
//    sequence number and nothing else in one unit of work: a batch is
//    delivered whole or not at all, and the number says which.
// 3. When the sender starts again (or the connection broke), an in-doubt
//    batch is resolved against the receiver's number: delivered, its
//    messages (back on the transmission queue after the backout) are
//    removed by MsgId and not sent again; not delivered, they are sent
//    again. So no message is lost or delivered twice.
// Non-persistent messages go the same way; only a restart of the queue
// manager that holds them loses them, as it loses every non-persistent
// message.
#pragma once

#include "wire/channel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelkqm::server::mca {

// A sender channel as its definition gives it.
struct SenderConfig {
  std::string QmName;     // this queue manager
  std::string Channel;    // channel name (both ends)
  std::string ConnName;   // partner: "host(port)"
  std::string XmitQ;      // transmission queue it serves
  int64_t BatchSize = 50;
};

// What DISPLAY CHSTATUS shows of one agent.
struct AgentState {
  std::string Channel;
  int64_t ChlType = 0;      // MQCHT_SENDER or MQCHT_RECEIVER
  int64_t Status = 0;       // MQCHS_*
  std::string ConnName;
  std::string XmitQ;
  std::string RemoteQMgr;   // the partner, once known
  int64_t Msgs = 0;         // messages moved since the agent started
  int64_t Batches = 0;
  int64_t Sequence = 0;     // last confirmed sequence number
};

// Defines SYSTEM.CHANNEL.SYNCQ when the queue manager lacks it; false
// with why set when it cannot.
bool Prepare(const std::string &qmName, std::string &why);

// Starts the sender on a thread of its own; it retries its partner every
// second until STOP CHANNEL. MQRC_NONE, or MQRCCF_CHANNEL_IN_USE when it
// runs already.
MQLONG StartSender(const SenderConfig &cfg, std::string &detail);
// Stops a running sender (its batch in progress is backed out); false
// when none runs.
bool StopSender(const std::string &qmName, const std::string &channel);
// Stops every sender (the server ends).
void StopAll();
// Ends the running receivers of a channel (STOP CHANNEL); how many.
int StopReceivers(const std::string &qmName, const std::string &channel);
std::vector<AgentState> States(const std::string &qmName);

// Serves a receiver channel on a connection whose initial data (theirs)
// named it: answers the initial data and receives batches until the
// partner ends or a message cannot be delivered.
void ServeReceiver(wire::Channel &ch, const wire::InitialData &theirs, const std::string &qmName,
                   const std::string &channel, const std::string &connName);

}  // namespace pelkqm::server::mca
