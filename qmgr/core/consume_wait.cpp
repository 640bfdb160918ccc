// The waiter of a connection's consumers (consume_wait.h).
#include "core/consume_wait.h"

#include "core/qm.h"

namespace pelkqm {

void ConsumeWait::Arm(MQHCONN hconn, std::span<const MQHOBJ> hobjs) {
  Disarm();
  ConnRef c = FindConnection(hconn);
  if (!c) return;
  S_ = c->S;
  W_ = std::make_shared<Waiter>();
  // Woken by every message, as a browser is: which of the consumers may
  // take it is for the gets that follow to find out, and a destructive
  // getter waiting on the same queue is still woken too.
  W_->Browse = true;
  StoreLock g(*S_);  // the waiter lists of several queues
  for (MQHOBJ hobj : hobjs) {
    auto it = c->Handles.find(hobj);
    if (it == c->Handles.end() || it->second->Kind != ObjKind::Queue) continue;
    const Handle &h = *it->second;
    auto q = S_->ById.find(h.Target.Qid);
    if (q == S_->ById.end() || q->second->Def.Name != h.Target.StoreName) continue;
    bool already = false;
    for (const Entry &e : In_) already = already || e.Q == q->second;
    if (already) continue;
    In_.push_back({q->second, q->second->Waiters.insert(q->second->Waiters.end(), W_.get())});
  }
}

bool ConsumeWait::Sleep(bool unlimited, std::chrono::steady_clock::time_point deadline) {
  if (!W_) return false;
  return W_->Sleep(unlimited, deadline);
}

void ConsumeWait::Disarm() {
  if (!S_) return;
  {
    StoreLock g(*S_);  // the waiter lists of several queues
    for (Entry &e : In_) e.Q->Waiters.erase(e.At);
  }
  In_.clear();
  W_.reset();
  S_.reset();
}

}  // namespace pelkqm
