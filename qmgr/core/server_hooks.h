// What the server tells the core about the calls it makes for its clients,
// and what the core lets the server do to calls in progress. Everything
// here is per calling thread or process-wide and is unused (null, false)
// when the MQI is called in-process, so the core behaves as before.
#pragma once

#include "mq/mqi.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace pelkqm {

// Who a connection is made for: the client's user from its socket's peer
// credentials (never what the application says) and the name it gave.
struct ClientIdentity {
  std::string User;      // UserIdentifier of default context
  uid_t Uid = 0;         // for the accounting token
  std::string ApplName;  // PutApplName of default context
  pid_t Pid = 0;         // the client's process (DISPLAY CONN)
};
// Set around DoConnx by the server's connection thread; null otherwise.
void SetClientIdentity(const ClientIdentity *id);
const ClientIdentity *CurrentClientIdentity();
struct Connection;
// Gives a new connection the client's user, accounting token and name.
void ApplyClientIdentity(const ClientIdentity &id, Connection &c);

// The end of waits: set by the server when it quiesces (waits of calls that
// asked MQGMO_FAIL_IF_QUIESCING end with MQRC_Q_MGR_QUIESCING) or stops at
// once (every wait ends with MQRC_Q_MGR_STOPPING), and per thread when the
// client of the call has gone (MQRC_CONNECTION_BROKEN).
void SetQuiescing();
bool QueueManagerQuiescing();  // SetQuiescing was called
void SetStopping();
void SetCallCancelled(bool cancelled);  // for the calling thread's current call
bool CallCancelled();
// MQRC_NONE while a wait with these get options may go on; else the reason
// it ends with.
MQLONG WaitEndReason(MQLONG gmoOptions);
// Wakes every waiting get on the queue manager in this process so it
// looks at WaitEndReason.
void WakeAllWaiters(const std::string &qmDir);
// The connection thread's cancel flag, so another thread can cancel a call
// in progress (the flag must outlive the call).
void BindCancelFlag(std::atomic<bool> *flag);
// Called on the connection thread when one of its gets is about to sleep
// (the store's lock is not held), so that the server watches the client's
// socket only while a get really waits; null for none.
void BindWaitStart(void (*fn)(void *ctx), void *ctx);
void NotifyWaitStart();
// The connection thread's interrupt flag: set when the client sends a flow
// while its get waits (it ends the wait as an expired one, MQRC_NO_MSG_AVAILABLE,
// so the client can go on with what it sent).
void BindInterruptFlag(std::atomic<bool> *flag);

// A descriptor (an eventfd) that wakes a thread sleeping in poll(); closed
// with its last holder, so a late wake never writes to a reused descriptor.
struct WakeFd {
  explicit WakeFd(int fd) : Fd(fd) {}
  ~WakeFd();
  WakeFd(const WakeFd &) = delete;
  WakeFd &operator=(const WakeFd &) = delete;
  void Wake() const;   // makes it readable
  void Drain() const;  // reads what wakes left
  const int Fd;
};
// The connection thread sleeps its waiting gets itself, in poll() on its
// client's socket and its wake descriptor, rather than on the waiter's
// condition with the server's watcher looking at the socket meanwhile: one
// thread and no system call to arm and disarm a watch. fn returns true
// when woken (the waiter's own signal, or an end the caller finds in
// WaitEndReason), false once the deadline has passed; null to unbind. A
// wake meant for another waiter of the thread does not end the sleep, and
// a signal that came before the sleep ends it at once.
struct Waiter;
using WaitSleepFn = bool (*)(void *ctx, Waiter &w, bool unlimited, std::chrono::steady_clock::time_point deadline);
void BindWaitSleep(WaitSleepFn fn, void *ctx, std::shared_ptr<const WakeFd> wake);
// The calling thread's wake descriptor, null when its gets sleep on the condition.
std::shared_ptr<const WakeFd> WaitWakeFd();
// Sleeps the calling thread's get through its bound function.
bool SleepInWait(Waiter &w, bool unlimited, std::chrono::steady_clock::time_point deadline);

}  // namespace pelkqm
