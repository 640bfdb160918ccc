// A wait on several queues at once, for a connection whose consumers ask
// for messages on many handles: one waiter stands in the waiter list of
// every queue the handles read, and a put or commit on any of them wakes
// it. The server's connection thread arms it, looks at each queue, and
// sleeps only if none had a message, so a message that arrives between
// the look and the sleep is not missed.
#pragma once

#include "core/store.h"
#include "mq/mqi.h"

#include <chrono>
#include <memory>
#include <span>
#include <vector>

namespace pelkqm {

class ConsumeWait {
 public:
  ConsumeWait() = default;
  ~ConsumeWait() { Disarm(); }
  ConsumeWait(const ConsumeWait &) = delete;
  ConsumeWait &operator=(const ConsumeWait &) = delete;

  // Stands in the waiter list of the queue of each handle of the
  // connection (handles that are not open queues are passed over).
  void Arm(MQHCONN hconn, std::span<const MQHOBJ> hobjs);
  // Sleeps until a queue's change wakes it, the deadline passes (none when
  // unlimited) or WakeStoreWaiters is called; false on timeout.
  bool Sleep(bool unlimited, std::chrono::steady_clock::time_point deadline);
  // Leaves every list (done at destruction too).
  void Disarm();

 private:
  struct Entry {
    QueuePtr Q;
    std::list<Waiter *>::iterator At;
  };
  std::shared_ptr<Store> S_;
  std::shared_ptr<Waiter> W_;
  std::vector<Entry> In_;
};

}  // namespace pelkqm
