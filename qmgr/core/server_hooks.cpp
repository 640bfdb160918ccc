// The server's hooks into the core (see server_hooks.h).
#include "core/server_hooks.h"

#include "core/qm.h"
#include "core/store.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace pelkqm {

namespace {

// Per-thread pointers carry the server's hooks for the call now running on that thread, while two
// process-wide flags record quiesce and stop. Wait code polls both through WaitEndReason. The raw
// pointers are borrowed, so whoever binds one must keep its target alive until it is rebound or
// set to null.
thread_local const ClientIdentity *tIdentity = nullptr;
thread_local std::atomic<bool> *tCancel = nullptr;
thread_local std::atomic<bool> *tInterrupt = nullptr;
thread_local void (*tWaitStart)(void *) = nullptr;
thread_local void *tWaitStartCtx = nullptr;
thread_local WaitSleepFn tWaitSleep = nullptr;
thread_local void *tWaitSleepCtx = nullptr;
thread_local std::shared_ptr<const WakeFd> tWake;
std::atomic<bool> gQuiescing{false};
std::atomic<bool> gStopping{false};

}  // namespace

void SetClientIdentity(const ClientIdentity *id) { tIdentity = id; }
const ClientIdentity *CurrentClientIdentity() { return tIdentity; }

void ApplyClientIdentity(const ClientIdentity &id, Connection &c) {
  // An empty name leaves the connection's existing ApplName, whereas the user is overwritten even
  // when empty.
  if (!id.ApplName.empty()) c.ApplName = id.ApplName.substr(0, MQ_APPL_NAME_LENGTH);
  c.UserName = id.User.substr(0, MQ_USER_ID_LENGTH);
  c.Uid = static_cast<int64_t>(id.Uid);
  UnixAccountingToken(c.Uid, c.AccountingToken);
}

void SetQuiescing() { gQuiescing = true; }
bool QueueManagerQuiescing() { return gQuiescing; }
void SetStopping() { gStopping = true; }

void BindCancelFlag(std::atomic<bool> *flag) { tCancel = flag; }
void BindInterruptFlag(std::atomic<bool> *flag) { tInterrupt = flag; }
void BindWaitStart(void (*fn)(void *), void *ctx) {
  tWaitStart = fn;
  tWaitStartCtx = ctx;
}
void NotifyWaitStart() {
  if (tWaitStart) tWaitStart(tWaitStartCtx);
}
void SetCallCancelled(bool cancelled) {
  if (tCancel) *tCancel = cancelled;
}
bool CallCancelled() { return tCancel && tCancel->load(); }

// The order sets precedence: with stop and cancel both set, the wait ends with
// MQRC_Q_MGR_STOPPING.
MQLONG WaitEndReason(MQLONG gmoOptions) {
  if (gStopping) return MQRC_Q_MGR_STOPPING;
  if (CallCancelled()) return MQRC_CONNECTION_BROKEN;
  if (gQuiescing && (gmoOptions & MQGMO_FAIL_IF_QUIESCING)) return MQRC_Q_MGR_QUIESCING;
  if (tInterrupt && tInterrupt->load()) return MQRC_NO_MSG_AVAILABLE;
  return MQRC_NONE;
}

void WakeAllWaiters(const std::string &qmDir) { WakeStoreWaiters(qmDir); }

WakeFd::~WakeFd() {
  if (Fd >= 0) close(Fd);
}

void WakeFd::Wake() const {
  uint64_t one = 1;
  // Only an interrupted write is retried; any other error ends the loop unreported.
  while (write(Fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void WakeFd::Drain() const {
  uint64_t n;
  while (read(Fd, &n, sizeof n) < 0 && errno == EINTR) {
  }
}

void BindWaitSleep(WaitSleepFn fn, void *ctx, std::shared_ptr<const WakeFd> wake) {
  tWaitSleep = fn;
  tWaitSleepCtx = ctx;
  // Unbinding also drops this thread's share of the descriptor, which closes once no other holder
  // remains.
  tWake = fn ? std::move(wake) : nullptr;
}

std::shared_ptr<const WakeFd> WaitWakeFd() { return tWaitSleep ? tWake : nullptr; }

// There is no null check, so call this only while a sleep function is bound; a non-null
// WaitWakeFd() on this thread shows that.
bool SleepInWait(Waiter &w, bool unlimited, std::chrono::steady_clock::time_point deadline) {
  return tWaitSleep(tWaitSleepCtx, w, unlimited, deadline);
}

}  // namespace pelkqm
