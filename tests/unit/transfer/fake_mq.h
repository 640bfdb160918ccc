// An in-memory queue manager behind an MqApi, for the unit tests of the
// connection and transfer code: named queues, browse cursors, truncation,
// syncpoint gets and puts per connection, distribution lists, and a log of
// the calls made.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "mq/mq_api.h"

namespace fakemq {

struct Message {
  MQMD Md;                // as put
  std::string Data;       // the bytes
  bool Uncommitted = false;  // put under syncpoint, not yet committed
  bool GotPending = false;   // got under syncpoint, not yet committed
};

struct World {
  std::map<std::string, std::deque<Message>> Queues;  // by name
  std::vector<std::string> Calls;  // "MQPUT Q1", "MQCMIT 2", ...
  int RejectConnxAbove = 99;       // MQCONNX fails for an MQCNO version above this
  int NextMsgId = 1;
  std::vector<MQLONG> Waits;       // the wait interval of every MQGET
};

// The world every fake connection shares (cleared by Reset).
World &TheWorld();
void Reset();

// An MqApi whose calls work on TheWorld(); connections get handles 1, 2, ...
// and each connects to the queue manager named `qmgr` when the name is empty.
MqApi Api();

// The queue's messages as text.
std::vector<std::string> Texts(const std::string &queue);

}  // namespace fakemq
