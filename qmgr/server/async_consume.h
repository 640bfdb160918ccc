// The server's side of message consumers: the asks for messages
// (REQUEST_MSGS) a connection has outstanding, one per handle, answered by
// ASYNC_MESSAGE as messages arrive on any of their queues. The session
// goes on serving the connection's other calls meanwhile: it sleeps for
// the asks only while the client sends nothing, on one waiter that stands
// on every queue asked of (core/consume_wait.h), and a flow from the
// client ends that sleep.
#pragma once

#include "mq/mqi.h"
#include "wire/async_msgs.h"
#include "wire/wire.h"

#include <chrono>
#include <map>
#include <string>

namespace pelkqm::server {

class Session;

class AsyncConsume {
 public:
  explicit AsyncConsume(Session &s) : S_(s) {}

  // A REQUEST_MSGS flow: a new ask, or the cancel of one. False when the
  // flow cannot be read (the connection is ended) or the answer cannot be sent.
  bool OnRequest(const wire::SegHeader &h, const std::string &body);
  // The handle is closed (before its close is answered): its ask is
  // answered as a cancelled one.
  bool Forget(MQHOBJ hobj);
  // The connection ends: its asks go with it.
  void ForgetAll();
  bool Waiting() const { return !Asks_.empty(); }
  // Answers what can be answered and sleeps for the rest, until the client
  // sends a flow (true) or the session must end (false).
  bool Serve();

 private:
  struct Ask {
    wire::MsgRequest Q;
    bool Unlimited = true;
    std::chrono::steady_clock::time_point Deadline;
  };
  void Changed();  // tells the session whether an ask answers a quiesce itself
  // Tries the ask's get; true when it was answered (sent or failed to send: sendOk).
  bool TryAnswer(Ask &a, bool &sendOk);
  bool SendReason(const Ask &a, MQLONG reason);
  bool SendMessage(const Ask &a, MQLONG reason, const MQMD &md, const MQGMO &gmo, MQLONG dataLen,
                   const std::vector<unsigned char> &properties, size_t copied);

  Session &S_;
  std::map<MQHOBJ, Ask> Asks_;
  std::map<MQHOBJ, uint32_t> Sent_;  // messages sent on each handle
};

}  // namespace pelkqm::server
