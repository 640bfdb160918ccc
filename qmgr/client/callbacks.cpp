// MQCB, MQCTL and MQSTAT: message consumers and the event handler, run on
// the connection's library thread (or, under MQCTL(MQOP_START_WAIT), on the
// caller's), and the status of asynchronous puts and of reconnection.
//
// The consumers do not take turns: the dispatcher keeps one ask for a
// message outstanding on the server for every running consumer
// (REQUEST_MSGS, async_consume.cpp) and sleeps on the socket, so a message
// for any of them is handed over as soon as the server sends it. The server
// gets each message as MQGET would, with the consumer's get options, so it
// belongs to the connection's unit of work like any other get; it takes one
// only for an ask. MQCTL STOP or SUSPEND from another thread wakes the
// dispatcher, which cancels its asks; what the server had sent already is
// kept for its consumer, and handed to it when it runs again or before it
// is deregistered.
#include "client/client.h"
#include "client/conn.h"
#include "client/message_handles.h"
#include "core/properties.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace pelkqm::client {

using namespace wire;

std::shared_ptr<Conn> Lookup(MQHCONN hconn);

namespace {

constexpr std::chrono::seconds kEventDeliveryWait{5};  // a poster waits this long for the handler
constexpr size_t kFirstConsumerBuffer = 65536;  // grown to the message for MQCBD_FULL_MSG_LENGTH
constexpr MQLONG kKnownCbdOptions = MQCBDO_REGISTER_CALL | MQCBDO_START_CALL | MQCBDO_STOP_CALL |
                                    MQCBDO_DEREGISTER_CALL | MQCBDO_FAIL_IF_QUIESCING | MQCBDO_EVENT_CALL;

void SetResult(PMQLONG cc, PMQLONG rc, MQLONG c, MQLONG r) {
  if (cc) *cc = c;
  if (rc) *rc = r;
}

void Wake(Conn &c) {
  if (c.WakeFd < 0) return;
  uint64_t one = 1;
  ssize_t n = write(c.WakeFd, &one, sizeof one);
  (void)n;
}

using Notes = std::vector<std::pair<SegHeader, std::string>>;

// Ends the dispatcher's wait for the socket (see the top of this file).
// c.StateMu held.
void Nudge(Conn &c) {
  if (c.DispatchWakeFd < 0) return;
  uint64_t one = 1;
  ssize_t n = write(c.DispatchWakeFd, &one, sizeof one);
  (void)n;
}

MQCB_FUNCTION *FunctionOf(const Callback &cb) { return reinterpret_cast<MQCB_FUNCTION *>(cb.Cbd.CallbackFunction); }

MQCBC ContextFor(const Conn &c, const Callback &cb, MQLONG callType, MQHOBJ hobj) {
  MQCBC cbc = {MQCBC_DEFAULT};
  cbc.Version = MQCBC_VERSION_2;
  cbc.CallType = callType;
  cbc.Hobj = hobj;
  cbc.CallbackArea = cb.Cbd.CallbackArea;
  cbc.ConnectionArea = c.ConnectionArea;
  return cbc;
}

// Calls a callback with StateMu released; InCallback tells MQCTL STOP to wait.
void Invoke(Conn &c, std::unique_lock<std::mutex> &l, const Callback &cb, MQCBC &cbc, PMQVOID md, PMQVOID gmo,
            PMQVOID buf) {
  MQCB_FUNCTION *fn = FunctionOf(cb);
  if (!fn) return;
  bool outer = c.InCallback;  // a callback's own call may hand a consumer what was its
  c.InCallback = true;
  l.unlock();
  fn(c.Hconn, md, gmo, buf, &cbc);
  l.lock();
  c.InCallback = outer;
  c.StateCv.notify_all();
}

// The control call of a type (start, stop) to every consumer that asked for it.
void ControlCalls(Conn &c, std::unique_lock<std::mutex> &l, MQLONG callType, MQLONG option) {
  std::vector<std::pair<MQHOBJ, Callback>> targets(c.Consumers.begin(), c.Consumers.end());
  if (c.HasEventHandler) targets.emplace_back(MQHO_NONE, c.EventHandler);
  for (auto &[hobj, cb] : targets) {
    if (!(cb.Cbd.Options & option)) continue;
    MQCBC cbc = ContextFor(c, cb, callType, hobj);
    Invoke(c, l, cb, cbc, nullptr, nullptr, nullptr);
  }
}

void DeliverEvent(Conn &c, std::unique_lock<std::mutex> &l, const Event &e) {
  if (!c.HasEventHandler || c.EventHandler.Suspended) return;
  Callback cb = c.EventHandler;
  MQCBC cbc = ContextFor(c, cb, MQCBCT_EVENT_CALL, MQHO_NONE);
  cbc.CompCode = e.CompCode;
  cbc.Reason = e.Reason;
  cbc.ReconnectDelay = e.Delay;
  cbc.State = e.Reason == MQRC_RECONNECTING ? MQCS_SUSPENDED_TEMPORARY
              : e.CompCode == MQCC_FAILED  ? MQCS_STOPPED
                                           : MQCS_NONE;
  Invoke(c, l, cb, cbc, nullptr, nullptr, nullptr);
}

void DeliverEvents(Conn &c, std::unique_lock<std::mutex> &l) {
  while (!c.Events.empty()) {
    Event e = c.Events.front();
    c.Events.pop_front();
    DeliverEvent(c, l, e);
    ++c.EventsDelivered;
    c.StateCv.notify_all();
  }
}

std::vector<MQHOBJ> ActiveConsumers(const Conn &c) {
  std::vector<MQHOBJ> out;
  for (const auto &[hobj, cb] : c.Consumers) {
    if (!cb.Suspended) out.push_back(hobj);
  }
  return out;
}

bool Connectionwide(MQLONG reason) {
  switch (reason) {
    case MQRC_CONNECTION_BROKEN:
    case MQRC_RECONNECT_FAILED:
    case MQRC_Q_MGR_QUIESCING:
    case MQRC_Q_MGR_STOPPING:
    case MQRC_CONNECTION_QUIESCING:
    case MQRC_CONNECTION_STOPPING:
    case MQRC_HCONN_ERROR: return true;
    default: return false;
  }
}

// What the dispatcher needs of a consumer to ask for its messages.
struct ConsumerView {
  MQHOBJ Hobj = 0;
  Callback Cb;
  bool Runs = false;  // started and not suspended: it may be given messages
};

std::vector<ConsumerView> ViewConsumers(const Conn &c) {
  std::vector<ConsumerView> out;
  for (const auto &[hobj, cb] : c.Consumers) out.push_back({hobj, cb, !cb.Suspended && c.State == Dispatch::Started});
  return out;
}

const ConsumerView *FindView(const std::vector<ConsumerView> &v, MQHOBJ hobj) {
  for (const ConsumerView &cv : v) {
    if (cv.Hobj == hobj) return &cv;
  }
  return nullptr;
}

bool Waiting(const Conn &c, MQHOBJ hobj) {
  return std::any_of(c.Arrived.begin(), c.Arrived.end(), [&](const Arrival &a) { return a.App == hobj; });
}

// Every running consumer has one ask on the way, unless a message of its
// own waits to be handed over; one that stopped running has its ask
// cancelled. c.Mu held. False when the connection was lost.
bool Reconcile(Conn &c, const std::vector<ConsumerView> &v, MQLONG ctlOptions) {
  for (auto &[hobj, ask] : c.Asks) {
    const ConsumerView *cv = FindView(v, hobj);
    if ((!cv || !cv->Runs) && !SendCancel(c, hobj)) return false;
  }
  for (const ConsumerView &cv : v) {
    if (cv.Runs && !c.Asks.count(cv.Hobj) && !Waiting(c, cv.Hobj) && !SendAsk(c, cv.Hobj, cv.Cb, ctlOptions)) {
      return false;
    }
  }
  return true;
}

// The first answer set aside for a consumer that runs. c.Mu held.
std::optional<Arrival> TakeRunnable(Conn &c, const std::vector<ConsumerView> &v) {
  for (auto it = c.Arrived.begin(); it != c.Arrived.end();) {
    const ConsumerView *cv = FindView(v, it->App);
    // Its consumer is gone (DropConsumer hands over a message of its own):
    // an answer without a message is of no use to anyone.
    if (!cv && it->Body.empty()) {
      it = c.Arrived.erase(it);
      continue;
    }
    if (!cv || !cv->Runs) {
      ++it;
      continue;
    }
    Arrival a = std::move(*it);
    c.Arrived.erase(it);
    MQLONG options = cv->Cb.Gmo.Options;
    bool browse = (options & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT | MQGMO_BROWSE_MSG_UNDER_CURSOR)) != 0;
    bool got = !a.Body.empty() && a.H.Reason != MQRC_TRUNCATED_MSG_FAILED;
    bool syncpoint = (options & MQGMO_SYNCPOINT) ||
                     ((options & MQGMO_SYNCPOINT_IF_PERSISTENT) && a.Md.Persistence == MQPER_PERSISTENT);
    if (got && syncpoint && !browse) c.UnitPending = true;  // a reconnection loses it
    return a;
  }
  return std::nullopt;
}

// The completion code of an answer, as MQGET's: a message with no reason,
// one with a warning (one that did not fit, MQRC_TRUNCATED_MSG_FAILED, is
// one too: it stays on its queue), or none.
MQLONG CompCodeOf(const Arrival &a) {
  if (a.Body.empty()) return MQCC_FAILED;
  return a.H.Reason == MQRC_NONE ? MQCC_OK : MQCC_WARNING;
}

// Hands an answer to its consumer. c.StateMu held through l.
void Deliver(Conn &c, std::unique_lock<std::mutex> &l, Arrival &a) {
  auto it = c.Consumers.find(a.App);
  if (it == c.Consumers.end()) return;
  Callback cb = it->second;
  MQLONG cc = CompCodeOf(a), rc = a.H.Reason;
  bool message = !a.Body.empty();
  if (!message && rc == MQRC_NO_MSG_AVAILABLE) {
    // A cancelled ask answered, or the consumer's own wait interval ended:
    // only the latter is told, and its next wait starts afresh.
    bool timed = (cb.Gmo.Options & MQGMO_WAIT) && cb.Gmo.WaitInterval != MQWI_UNLIMITED;
    if (a.Cancelled || !timed) return;
    MQMD md = cb.Md;
    MQGMO gmo = cb.Gmo;
    MQCBC cbc = ContextFor(c, cb, MQCBCT_MSG_NOT_REMOVED, a.App);
    cbc.CompCode = MQCC_FAILED;
    cbc.Reason = MQRC_NO_MSG_AVAILABLE;
    cbc.BufferLength = static_cast<MQLONG>(cb.AskLength);
    Invoke(c, l, cb, cbc, &md, &gmo, nullptr);
    return;
  }
  // The stopping server of a reconnectable connection: the connection
  // goes, and comes back, and the consumer asks again then.
  if (!message && rc == MQRC_Q_MGR_STOPPING && c.Reconnectable) return;
  bool full = cb.Cbd.MaxMsgLength == MQCBD_FULL_MSG_LENGTH;
  if (full && rc == MQRC_TRUNCATED_MSG_FAILED && a.H.TotalLength > cb.AskLength) {
    it->second.AskLength = a.H.TotalLength;  // the whole message was asked for: asked again with room for it
    return;
  }
  MQMD md = cb.Md;
  if (message) md = a.Md;
  MQGMO gmo = cb.Gmo;
  std::memset(gmo.ResolvedQName, ' ', sizeof gmo.ResolvedQName);
  std::memcpy(gmo.ResolvedQName, a.H.ResolvedQName.data(), std::min(a.H.ResolvedQName.size(), sizeof gmo.ResolvedQName));
  if (gmo.Version >= MQGMO_VERSION_2) {
    gmo.GroupStatus = static_cast<MQCHAR>(a.H.Status >> 8);
    gmo.SegmentStatus = static_cast<MQCHAR>(a.H.Status & 0xFF);
  }
  if (gmo.Version >= MQGMO_VERSION_3) {
    std::memcpy(gmo.MsgToken, a.H.MsgToken, sizeof gmo.MsgToken);
    gmo.ReturnedLength = message ? static_cast<MQLONG>(a.H.ActualLength) : MQRL_UNDEFINED;
  }
  std::span<const unsigned char> data;
  if (message) data = {reinterpret_cast<const unsigned char *>(a.Body.data()) + a.DataAt, a.Body.size() - a.DataAt};
  MQLONG dl = static_cast<MQLONG>(a.H.TotalLength);
  // A get into a message handle: its properties came in front of the data.
  MQHMSG handle = MQHM_NONE;
  if (cc != MQCC_FAILED && rc != MQRC_TRUNCATED_MSG_FAILED && GetHandle(&cb.Gmo, handle) == MQRC_NONE &&
      handle != MQHM_NONE && DeliveryFor(cb.Gmo.Options, true) == PropertyDelivery::Prefix) {
    PropertyList props;
    size_t taken = TakeHandlePropertiesHeader(md, data, props);
    data = data.subspan(taken);
    dl -= static_cast<MQLONG>(taken);
    SetGotProperties(handle, std::move(props));
  }
  // The consumer may read as much as the length says and its buffer holds:
  // a server that sent less than it announced does not make it read past.
  std::vector<unsigned char> padded;
  size_t expect = std::min<size_t>(static_cast<size_t>(std::max<MQLONG>(dl, 0)), cb.AskLength);
  if (cc != MQCC_FAILED && data.size() < expect) {
    padded.assign(data.begin(), data.end());
    padded.resize(expect);
    data = padded;
  }
  bool browse = (gmo.Options & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT | MQGMO_BROWSE_MSG_UNDER_CURSOR)) != 0;
  // A browsing consumer goes on from where its first message left it.
  if (browse && cc != MQCC_FAILED && (it->second.Gmo.Options & MQGMO_BROWSE_FIRST)) {
    it->second.Gmo.Options = (it->second.Gmo.Options & ~MQGMO_BROWSE_FIRST) | MQGMO_BROWSE_NEXT;
  }
  MQCBC cbc = ContextFor(c, cb, browse ? MQCBCT_MSG_NOT_REMOVED : MQCBCT_MSG_REMOVED, a.App);
  cbc.CompCode = cc;
  cbc.Reason = rc;
  cbc.DataLength = cc == MQCC_FAILED ? 0 : dl;
  cbc.BufferLength = static_cast<MQLONG>(cb.AskLength);
  if (cc == MQCC_FAILED && rc != MQRC_TRUNCATED_MSG_FAILED) {
    // A consumer that cannot get is told once and suspended, so the
    // dispatcher does not spin on the failure; one that concerns the whole
    // connection stops it and goes to the event handler too.
    cbc.State = MQCS_SUSPENDED_USER_ACTION;
    it->second.Suspended = true;
    if (Connectionwide(rc)) {
      cbc.State = MQCS_STOPPED;
      c.State = Dispatch::Stopped;
    }
  }
  Invoke(c, l, cb, cbc, &md, &gmo, cc == MQCC_FAILED ? nullptr : const_cast<unsigned char *>(data.data()));
  if (Connectionwide(rc) && !(rc == MQRC_Q_MGR_QUIESCING && c.QuiesceTold)) {
    c.QuiesceTold = c.QuiesceTold || rc == MQRC_Q_MGR_QUIESCING;
    DeliverEvent(c, l, {cc, rc, 0});
  }
}

// Waits for the socket or a wake of the dispatcher; c.Mu held through wire,
// let go while it waits. False when the connection was lost.
bool AwaitAnswers(Conn &c, std::unique_lock<std::mutex> &wire, Notes &notes) {
  if (!c.Ch) return false;
  if (c.Ch->Buffered() > 0) return ReadWaiting(c, notes);
  int fd = c.Ch->Fd();
  // The server beats while the asks wait; a server silent for two
  // intervals is gone.
  int ms = c.HeartbeatSeconds > 0 ? c.HeartbeatSeconds * 2000 : -1;
  wire.unlock();
  pollfd p[2] = {{c.DispatchWakeFd, POLLIN, 0}, {fd, POLLIN | POLLRDHUP, 0}};
  int n = poll(p, 2, ms);
  if (n > 0 && (p[0].revents & POLLIN)) {
    uint64_t v;
    ssize_t r = read(c.DispatchWakeFd, &v, sizeof v);
    (void)r;
  }
  wire.lock();
  if (!c.Ch || c.Ch->Fd() != fd) return true;  // reconnected meanwhile: asked again on the new socket
  if (n == 0) return false;
  if (n > 0 && (p[1].revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) return ReadWaiting(c, notes);
  return true;
}

// One round of the dispatcher: asks made, an answer waited for and handed
// over. c.StateMu held through l, let go meanwhile.
void DispatchOnce(Conn &c, std::unique_lock<std::mutex> &l) {
  std::vector<ConsumerView> view = ViewConsumers(c);
  MQLONG ctlOptions = c.CtlOptions;
  l.unlock();
  std::optional<Arrival> next;
  Notes notes;
  MQLONG broken = MQRC_NONE;
  {
    std::unique_lock<std::mutex> wire(c.Mu);
    bool ok = LinkReason(c) == MQRC_NONE && Reconcile(c, view, ctlOptions);
    if (ok) next = TakeRunnable(c, view);
    if (ok && !next) {
      ok = AwaitAnswers(c, wire, notes);
      if (ok) next = TakeRunnable(c, view);
    }
    if (!ok && LinkReason(c) == MQRC_NONE) broken = Recover(c);
    else if (!ok) broken = LinkReason(c);
  }
  for (auto &[h, body] : notes) TakeNotification(c, h, body);
  l.lock();
  auto consumer = next ? c.Consumers.find(next->App) : c.Consumers.end();
  if (next && consumer != c.Consumers.end() && (c.State != Dispatch::Started || consumer->second.Suspended)) {
    // Stopped or suspended meanwhile: it waits for its consumer to run again.
    l.unlock();
    {
      std::lock_guard<std::mutex> wire(c.Mu);
      c.Arrived.push_front(std::move(*next));
    }
    l.lock();
    return;
  }
  if (next) return Deliver(c, l, *next);
  if (broken == MQRC_NONE) return;
  // The connection is gone for good: the first running consumer is told,
  // which stops the connection and tells the event handler.
  for (const ConsumerView &cv : view) {
    if (!cv.Runs || !c.Consumers.count(cv.Hobj)) continue;
    Arrival a;
    a.App = cv.Hobj;
    a.H.Reason = broken;
    return Deliver(c, l, a);
  }
  c.State = Dispatch::Stopped;
}

// Hands over what the server had sent for consumers that were asked for
// messages, when the connection stops: it was taken off its queue for
// them. c.StateMu held through l.
void DeliverHeld(Conn &c, std::unique_lock<std::mutex> &l) {
  std::vector<Arrival> held;
  l.unlock();
  {
    std::lock_guard<std::mutex> wire(c.Mu);
    for (Arrival &a : c.Arrived) {
      if (!a.Body.empty()) held.push_back(std::move(a));
    }
    c.Arrived.clear();
  }
  l.lock();
  for (Arrival &a : held) Deliver(c, l, a);
}

// Runs the consumers on this thread while the connection stays started.
// Returns why the loop ended. c.StateMu held through l.
MQLONG DispatchLoop(Conn &c, std::unique_lock<std::mutex> &l) {
  c.Dispatching = true;
  if (c.DispatchWakeFd < 0) c.DispatchWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ControlCalls(c, l, MQCBCT_START_CALL, MQCBDO_START_CALL);
  ++c.Starts;
  c.StateCv.notify_all();
  MQLONG why = MQRC_NONE;
  while (c.State == Dispatch::Started && !c.Quit) {
    if (ActiveConsumers(c).empty()) {
      why = MQRC_NO_CALLBACKS_ACTIVE;
      break;
    }
    DispatchOnce(c, l);
    DeliverEvents(c, l);
  }
  // What was asked is cancelled; what the server had sent already waits
  // for its consumer to run again.
  l.unlock();
  Notes notes;
  {
    std::unique_lock<std::mutex> wire(c.Mu);
    if (LinkReason(c) == MQRC_NONE && !SettleAsks(c)) Recover(c);
    notes.swap(c.LateNotes);
  }
  for (auto &[h, body] : notes) TakeNotification(c, h, body);
  l.lock();
  if (c.State == Dispatch::Suspended) why = MQRC_CONNECTION_SUSPENDED;
  if (why != MQRC_CONNECTION_SUSPENDED) {
    c.State = Dispatch::Stopped;
    DeliverHeld(c, l);
    ControlCalls(c, l, MQCBCT_STOP_CALL, MQCBDO_STOP_CALL);
  }
  c.Dispatching = false;
  c.StateCv.notify_all();
  return why;
}

// What the library thread found on the wire while no call ran.
enum class Unasked {
  Busy,    // a call holds the wire: it reads its own reply
  Read,    // what was there was taken: input is watched
  Pending  // replies of asynchronous puts are outstanding: the next call reads them, and what follows
};

// Reads what the server sent unasked while no call runs (notifications,
// heartbeat requests) and tells the event handler.
Unasked TakeUnasked(Conn &c, int fd) {
  std::vector<std::pair<SegHeader, std::string>> notes;
  {
    std::unique_lock<std::mutex> wire(c.Mu, std::try_to_lock);
    if (!wire.owns_lock()) return Unasked::Busy;
    if (!c.Ch || c.SockFd.load() != fd) return Unasked::Read;
    if (c.AsyncPending > 0) return Unasked::Pending;
    while (c.Ch->Buffered() > 0 || c.Ch->WaitReadable(0)) {
      SegHeader h;
      std::string body;
      if (c.Ch->Recv(h, body, kNotificationLength + 64) != IoResult::Ok) break;  // gone: the watch sees it
      if (h.Type == kNotification) notes.emplace_back(h, std::move(body));
      if (h.Type == kAsyncMessage && !SetAsideAsync(c, h, body)) break;
      if (h.Type == kHeartbeat && (h.Flags1 & kConfirmRequest)) c.Ch->Send(kHeartbeat, kFirst | kLast, "");
    }
  }
  // Told with the wire let go: the handler may make calls of its own.
  for (auto &[h, body] : notes) TakeNotification(c, h, body);
  return Unasked::Read;
}

// The library thread: events, consumers after MQCTL(MQOP_START), and a
// watch on the socket while no call runs.
void LibraryMain(std::shared_ptr<Conn> keep) {
  Conn &c = *keep;
  std::unique_lock<std::mutex> l(c.StateMu);
  while (!c.Quit) {
    DeliverEvents(c, l);
    if (c.Quit) break;
    if (c.State == Dispatch::Started && c.Dispatcher == std::this_thread::get_id() &&
        !ActiveConsumers(c).empty()) {
      DispatchLoop(c, l);
      continue;
    }
    // While the consumers run on another thread (MQCTL(MQOP_START_WAIT)),
    // that thread reads the socket.
    bool watch = c.Link == LinkState::Up && (c.Reconnectable || c.HasEventHandler || c.Client) && !c.Dispatching;
    int fd = watch ? c.SockFd.load() : -1;
    // With an event handler, what the server sends while the application
    // is idle is read here, so that the handler hears of it at once.
    bool unasked = fd >= 0 && c.HasEventHandler;
    // A client channel's server sends heartbeats to an idle connection and
    // ends one that leaves them unanswered for an interval: without a
    // handler they are looked for every half interval, rather than waking
    // on every reply the application reads.
    int beatMs = fd >= 0 && c.Client && !unasked && c.HeartbeatSeconds > 0 ? c.HeartbeatSeconds * 500 : -1;
    l.unlock();
    // First what the last call's reads took in with their reply.
    if (unasked) unasked = TakeUnasked(c, fd) != Unasked::Pending;
    pollfd p[2] = {{c.WakeFd, POLLIN, 0}, {fd, static_cast<short>(POLLRDHUP | (unasked ? POLLIN : 0)), 0}};
    int n = poll(p, fd >= 0 ? 2 : 1, beatMs);
    if (n == 0 && beatMs > 0) TakeUnasked(c, fd);
    if (n > 0 && (p[0].revents & POLLIN)) {
      uint64_t v;
      ssize_t r = read(c.WakeFd, &v, sizeof v);
      (void)r;
    }
    bool gone = n > 0 && fd >= 0 && (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR));
    if (!gone && n > 0 && unasked && (p[1].revents & POLLIN) && TakeUnasked(c, fd) == Unasked::Busy) {
      // A call in progress reads what came; look again once it has.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (gone) {
      // The server went while the connection was idle. A call in progress
      // (it holds the wire) notices that itself and reconnects, posting its
      // events here meanwhile; we look again shortly.
      std::unique_lock<std::mutex> wire(c.Mu, std::try_to_lock);
      if (wire.owns_lock() && c.SockFd.load() == fd && LinkReason(c) == MQRC_NONE) Recover(c);
    }
    l.lock();
    if (gone && c.SockFd.load() == fd && c.Link == LinkState::Up) {
      c.StateCv.wait_for(l, std::chrono::milliseconds(100), [&] { return !c.Events.empty() || c.Quit; });
    }
  }
  DeliverEvents(c, l);  // what happened up to MQDISC is still told
  c.StateCv.notify_all();
}

}  // namespace

Conn::~Conn() {
  // The last owner may be the library thread itself, ending.
  if (Library.joinable()) Library.detach();
  if (WakeFd >= 0) close(WakeFd);
  if (DispatchWakeFd >= 0) close(DispatchWakeFd);
}

void StartLibraryThread(Conn &c) {
  std::lock_guard<std::mutex> g(c.StateMu);
  if (c.Library.joinable()) return;
  c.WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  std::shared_ptr<Conn> keep = Lookup(c.Hconn);
  if (!keep) return;
  c.Library = std::thread(LibraryMain, keep);
}

void PostEvent(Conn &c, const Event &e) {
  std::unique_lock<std::mutex> l(c.StateMu);
  if (!c.HasEventHandler) return;
  // On the library thread the handler is called at once, so it sees the
  // connection as it is when the event happens.
  if (c.Library.joinable() && c.Library.get_id() == std::this_thread::get_id()) {
    DeliverEvent(c, l, e);
    return;
  }
  c.Events.push_back(e);
  uint64_t mine = c.EventsDelivered + c.Events.size();
  c.StateCv.notify_all();
  l.unlock();
  Wake(c);
  // The poster goes on once the handler has seen the event, so what the
  // handler asks (MQSTAT) is the state of the moment, as on the library
  // thread; bounded, since a callback may itself wait for the poster.
  l.lock();
  c.StateCv.wait_for(l, kEventDeliveryWait, [&] { return c.EventsDelivered >= mine || c.Quit; });
}

void StopLibraryThread(Conn &c) {
  std::unique_lock<std::mutex> l(c.StateMu);
  c.Quit = true;
  Nudge(c);
  l.unlock();
  Wake(c);
  if (!c.Library.joinable()) return;
  if (c.Library.get_id() == std::this_thread::get_id()) {
    c.Library.detach();  // MQDISC from a callback: the thread ends when it returns
  } else {
    c.Library.join();
  }
}

MQLONG AsyncActive(Conn &c) {
  std::lock_guard<std::mutex> g(c.StateMu);
  if (c.State == Dispatch::Stopped || c.Dispatcher == std::this_thread::get_id()) return MQRC_NONE;
  return MQRC_HCONN_ASYNC_ACTIVE;
}

void DropConsumer(Conn &c, MQHOBJ hobj) {
  // Its ask is answered first; a message the server had sent it is its
  // own, handed over before it goes.
  std::vector<Arrival> left;
  Notes notes;
  {
    std::unique_lock<std::mutex> wire(c.Mu);
    if (LinkReason(c) == MQRC_NONE && !SettleAsk(c, hobj)) Recover(c);
    notes.swap(c.LateNotes);
    for (auto a = c.Arrived.begin(); a != c.Arrived.end();) {
      if (a->App != hobj) {
        ++a;
        continue;
      }
      if (!a->Body.empty()) left.push_back(std::move(*a));
      a = c.Arrived.erase(a);
    }
  }
  for (auto &[h, body] : notes) TakeNotification(c, h, body);
  std::unique_lock<std::mutex> l(c.StateMu);
  for (Arrival &a : left) Deliver(c, l, a);
  auto it = c.Consumers.find(hobj);
  if (it == c.Consumers.end()) return;
  Callback cb = it->second;
  c.Consumers.erase(it);
  if (cb.Cbd.Options & MQCBDO_DEREGISTER_CALL) {
    MQCBC cbc = ContextFor(c, cb, MQCBCT_DEREGISTER_CALL, hobj);
    Invoke(c, l, cb, cbc, nullptr, nullptr, nullptr);
  }
}

namespace {

// Stops (or suspends) dispatch and, from a thread other than the
// dispatcher's, waits until the dispatcher has let go.
void Halt(Conn &c, std::unique_lock<std::mutex> &l, Dispatch to) {
  c.State = to;
  Nudge(c);
  l.unlock();
  Wake(c);
  l.lock();
  if (c.Dispatcher == std::this_thread::get_id()) return;  // from a callback: takes effect on its return
  // Either way the dispatcher's loop ends, its asks cancelled: after a
  // suspend nothing more is taken off a queue for the consumers.
  c.StateCv.wait(l, [&] { return !c.Dispatching; });
  // A suspended connection stopped: what waited for its resumption.
  if (to == Dispatch::Stopped) DeliverHeld(c, l);
}

}  // namespace

void StopForDisc(Conn &c) {
  std::unique_lock<std::mutex> l(c.StateMu);
  if (c.State != Dispatch::Stopped) Halt(c, l, Dispatch::Stopped);
}

// ---- MQCB ----

namespace {

MQLONG CheckCbd(const MQCBD *cbd) {
  if (!cbd || std::memcmp(cbd->StrucId, MQCBD_STRUC_ID, 4) != 0 || cbd->Version != MQCBD_VERSION_1) {
    return MQRC_CBD_ERROR;
  }
  if (cbd->CallbackType != MQCBT_MESSAGE_CONSUMER && cbd->CallbackType != MQCBT_EVENT_HANDLER) {
    return MQRC_CALLBACK_TYPE_ERROR;
  }
  // Multicast events are not offered, and callbacks are named by their
  // address: this library loads no code by name.
  if (cbd->Options & ~kKnownCbdOptions) return MQRC_OPTIONS_ERROR;
  if (!cbd->CallbackFunction) return MQRC_CALLBACK_LINK_ERROR;
  if (cbd->MaxMsgLength < MQCBD_FULL_MSG_LENGTH) return MQRC_MAX_MSG_LENGTH_ERROR;
  return MQRC_NONE;
}

// The open options of an application handle, or false when it is not open.
bool OpenOptions(Conn &c, MQHOBJ hobj, MQLONG &options) {
  std::lock_guard<std::mutex> wire(c.Mu);
  auto it = c.Opens.find(hobj);
  if (it == c.Opens.end()) return false;
  options = it->second.Options;
  return true;
}

MQLONG Register(Conn &c, MQLONG op, const MQCBD &cbd, MQHOBJ hobj, const MQMD *md, const MQGMO *gmo) {
  Callback cb;
  cb.Cbd = cbd;
  cb.Suspended = (op & MQOP_SUSPEND) != 0;
  bool handler = cbd.CallbackType == MQCBT_EVENT_HANDLER;
  if (!handler) {
    if (md && std::memcmp(md->StrucId, MQMD_STRUC_ID, 4) != 0) return MQRC_MD_ERROR;
    if (gmo && std::memcmp(gmo->StrucId, MQGMO_STRUC_ID, 4) != 0) return MQRC_GMO_ERROR;
    cb.Md = md ? *md : MQMD{MQMD_DEFAULT};
    cb.Gmo = gmo ? *gmo : MQGMO{MQGMO_DEFAULT};
    MQLONG options = 0;
    if (!OpenOptions(c, hobj, options)) return MQRC_HOBJ_ERROR;
    bool browse = (cb.Gmo.Options & (MQGMO_BROWSE_FIRST | MQGMO_BROWSE_NEXT)) != 0;
    if (browse && !(options & MQOO_BROWSE)) return MQRC_NOT_OPEN_FOR_BROWSE;
    if (!browse && !(options & (MQOO_INPUT_AS_Q_DEF | MQOO_INPUT_SHARED | MQOO_INPUT_EXCLUSIVE))) {
      return MQRC_NOT_OPEN_FOR_INPUT;
    }
  }
  std::unique_lock<std::mutex> l(c.StateMu);
  bool replaced = handler ? c.HasEventHandler : c.Consumers.count(hobj) > 0;
  if (handler) {
    c.EventHandler = cb;
    c.HasEventHandler = true;
  } else {
    c.Consumers[hobj] = cb;
  }
  Callback &reg = handler ? c.EventHandler : c.Consumers[hobj];
  if (!handler && (!replaced || reg.AskLength == 0)) {
    reg.AskLength = cbd.MaxMsgLength == MQCBD_FULL_MSG_LENGTH ? kFirstConsumerBuffer : static_cast<size_t>(cbd.MaxMsgLength);
  }
  if (!replaced && (cbd.Options & MQCBDO_REGISTER_CALL)) {
    MQCBC cbc = ContextFor(c, cb, MQCBCT_REGISTER_CALL, handler ? MQHO_NONE : hobj);
    Invoke(c, l, cb, cbc, nullptr, nullptr, nullptr);
  }
  return MQRC_NONE;
}

MQLONG Deregister(Conn &c, bool handler, MQHOBJ hobj) {
  if (!handler) {
    std::unique_lock<std::mutex> l(c.StateMu);
    if (!c.Consumers.count(hobj)) return MQRC_CALLBACK_NOT_REGISTERED;
    l.unlock();
    DropConsumer(c, hobj);
    return MQRC_NONE;
  }
  std::unique_lock<std::mutex> l(c.StateMu);
  if (!c.HasEventHandler) return MQRC_CALLBACK_NOT_REGISTERED;
  Callback cb = c.EventHandler;
  c.HasEventHandler = false;
  if (cb.Cbd.Options & MQCBDO_DEREGISTER_CALL) {
    MQCBC cbc = ContextFor(c, cb, MQCBCT_DEREGISTER_CALL, MQHO_NONE);
    Invoke(c, l, cb, cbc, nullptr, nullptr, nullptr);
  }
  return MQRC_NONE;
}

MQLONG SuspendOrResume(Conn &c, bool handler, MQHOBJ hobj, bool suspend) {
  std::unique_lock<std::mutex> l(c.StateMu);
  Callback *cb = handler ? (c.HasEventHandler ? &c.EventHandler : nullptr)
                         : (c.Consumers.count(hobj) ? &c.Consumers[hobj] : nullptr);
  if (!cb) return MQRC_CALLBACK_NOT_REGISTERED;
  cb->Suspended = suspend;
  if (suspend) Nudge(c);
  return MQRC_NONE;
}

}  // namespace

void Cb(MQHCONN hconn, MQLONG op, PMQVOID cbdv, MQHOBJ hobj, PMQVOID mdv, PMQVOID gmov, PMQLONG cc, PMQLONG rc) {
  std::shared_ptr<Conn> c = Lookup(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  if (MQLONG busy = AsyncActive(*c); busy != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, busy);
  const auto *cbd = static_cast<const MQCBD *>(cbdv);
  MQLONG base = op & ~(MQOP_SUSPEND | MQOP_RESUME);
  bool handler = cbd ? cbd->CallbackType == MQCBT_EVENT_HANDLER : hobj == MQHO_NONE;
  MQLONG r = MQRC_NONE;
  if (base == MQOP_REGISTER && (op & MQOP_SUSPEND) && (op & MQOP_RESUME)) {
    r = MQRC_OPERATION_ERROR;
  } else if (base == MQOP_REGISTER) {
    r = CheckCbd(cbd);
    if (r == MQRC_NONE) r = Register(*c, op, *cbd, hobj, static_cast<const MQMD *>(mdv), static_cast<const MQGMO *>(gmov));
  } else if (op == MQOP_DEREGISTER) {
    r = Deregister(*c, handler, hobj);
  } else if (op == MQOP_SUSPEND || op == MQOP_RESUME) {
    r = SuspendOrResume(*c, handler, hobj, op == MQOP_SUSPEND);
  } else {
    r = MQRC_OPERATION_ERROR;
  }
  if (r != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, r);
  // The library thread runs the event handler and the consumers.
  StartLibraryThread(*c);
  Wake(*c);
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

void TakeNotification(Conn &c, const SegHeader &h, const std::string &body) {
  Reader r({reinterpret_cast<const unsigned char *>(body.data()), body.size()}, h.ByteOrder);
  r.Long();  // Version
  r.Long();  // Hobj
  int32_t code = r.Long();
  int32_t value = r.Long();
  if (!r.Ok() || code != kNotifyQmQuiescing) return;
  {
    std::lock_guard<std::mutex> g(c.StateMu);
    if (c.QuiesceTold) return;
    c.QuiesceTold = true;
  }
  // The connection goes on: the application decides when to end it.
  PostEvent(c, {MQCC_WARNING, value != MQRC_NONE ? value : MQRC_Q_MGR_QUIESCING, 0});
}

// ---- MQCTL ----

namespace {

// Runs the consumers on the calling thread until the connection is stopped
// or suspended, or none is left active (MQOP_START_WAIT, and MQOP_RESUME of
// a suspended one). c.StateMu held through l.
void DispatchHere(Conn &c, std::unique_lock<std::mutex> &l, PMQLONG cc, PMQLONG rc) {
  c.Dispatcher = std::this_thread::get_id();
  c.SuspendedWait = false;
  MQLONG why = DispatchLoop(c, l);
  if (why == MQRC_CONNECTION_SUSPENDED) {
    c.SuspendedWait = true;
    return SetResult(cc, rc, MQCC_WARNING, why);
  }
  if (why == MQRC_NO_CALLBACKS_ACTIVE) return SetResult(cc, rc, MQCC_FAILED, why);
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

}  // namespace

void Ctl(MQHCONN hconn, MQLONG op, PMQVOID ctlov, PMQLONG cc, PMQLONG rc) {
  std::shared_ptr<Conn> c = Lookup(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  const auto *ctlo = static_cast<const MQCTLO *>(ctlov);
  bool starting = op == MQOP_START || op == MQOP_START_WAIT;
  if (starting && ctlo && (std::memcmp(ctlo->StrucId, MQCTLO_STRUC_ID, 4) != 0 || ctlo->Version != MQCTLO_VERSION_1)) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_CTLO_ERROR);
  }
  std::unique_lock<std::mutex> l(c->StateMu);
  bool onDispatcher = c->Dispatcher == std::this_thread::get_id() && c->State != Dispatch::Stopped;
  switch (op) {
    case MQOP_START: {
      if (c->State == Dispatch::Suspended) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPERATION_NOT_ALLOWED);
      if (c->State != Dispatch::Stopped && !onDispatcher) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ASYNC_ACTIVE);
      c->ConnectionArea = ctlo ? ctlo->ConnectionArea : nullptr;
      c->CtlOptions = ctlo ? ctlo->Options : MQCTLO_NONE;
      c->State = Dispatch::Started;
      l.unlock();
      StartLibraryThread(*c);
      l.lock();
      c->Dispatcher = c->Library.get_id();
      uint64_t before = c->Starts;
      bool consumers = !ActiveConsumers(*c).empty();
      l.unlock();
      Wake(*c);
      l.lock();
      // Returns once the consumers have had their start calls, so that
      // what the application does next comes after them.
      if (consumers && !onDispatcher) {
        c->StateCv.wait_for(l, kEventDeliveryWait, [&] { return c->Starts > before || c->State != Dispatch::Started; });
      }
      return SetResult(cc, rc, MQCC_OK, MQRC_NONE);
    }
    case MQOP_START_WAIT: {
      if (c->InCallback) return SetResult(cc, rc, MQCC_FAILED, MQRC_ENVIRONMENT_ERROR);
      if (c->State == Dispatch::Suspended) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPERATION_NOT_ALLOWED);
      if (c->State != Dispatch::Stopped) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ASYNC_ACTIVE);
      if (ActiveConsumers(*c).empty()) return SetResult(cc, rc, MQCC_FAILED, MQRC_NO_CALLBACKS_ACTIVE);
      c->ConnectionArea = ctlo ? ctlo->ConnectionArea : nullptr;
      c->CtlOptions = ctlo ? ctlo->Options : MQCTLO_NONE;
      c->State = Dispatch::Started;
      return DispatchHere(*c, l, cc, rc);
    }
    case MQOP_STOP:
      if (c->State != Dispatch::Stopped) Halt(*c, l, Dispatch::Stopped);
      // A suspended START_WAIT loop, or a started library thread, has ended.
      c->State = Dispatch::Stopped;
      c->SuspendedWait = false;
      return SetResult(cc, rc, MQCC_OK, MQRC_NONE);
    case MQOP_SUSPEND:
      if (c->State == Dispatch::Stopped) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPERATION_NOT_ALLOWED);
      if (c->State == Dispatch::Started) Halt(*c, l, Dispatch::Suspended);
      return SetResult(cc, rc, MQCC_OK, MQRC_NONE);
    case MQOP_RESUME:
      if (c->State == Dispatch::Stopped) return SetResult(cc, rc, MQCC_FAILED, MQRC_OPERATION_NOT_ALLOWED);
      if (c->State != Dispatch::Suspended) return SetResult(cc, rc, MQCC_OK, MQRC_NONE);
      c->State = Dispatch::Started;
      if (c->SuspendedWait) {
        // The START_WAIT it resumes had returned: the consumers now run on
        // this caller's thread, which is held as START_WAIT's was.
        if (c->InCallback) return SetResult(cc, rc, MQCC_FAILED, MQRC_ENVIRONMENT_ERROR);
        return DispatchHere(*c, l, cc, rc);
      }
      l.unlock();
      Wake(*c);
      return SetResult(cc, rc, MQCC_OK, MQRC_NONE);
    default: return SetResult(cc, rc, MQCC_FAILED, MQRC_OPERATION_ERROR);
  }
}

// ---- MQSTAT ----

namespace {

void Name(MQCHAR48 field, const std::string &s) {
  std::memset(field, ' ', MQ_OBJECT_NAME_LENGTH);
  std::memcpy(field, s.data(), std::min<size_t>(s.size(), MQ_OBJECT_NAME_LENGTH));
}

}  // namespace

void Stat(MQHCONN hconn, MQLONG type, PMQVOID stsv, PMQLONG cc, PMQLONG rc) {
  std::shared_ptr<Conn> c = Lookup(hconn);
  if (!c) return SetResult(cc, rc, MQCC_FAILED, MQRC_HCONN_ERROR);
  auto *sts = static_cast<MQSTS *>(stsv);
  if (!sts || std::memcmp(sts->StrucId, MQSTS_STRUC_ID, 4) != 0 || sts->Version < MQSTS_VERSION_1 ||
      sts->Version > MQSTS_VERSION_2) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_STS_ERROR);
  }
  if (type != MQSTAT_TYPE_ASYNC_ERROR && type != MQSTAT_TYPE_RECONNECTION && type != MQSTAT_TYPE_RECONNECTION_ERROR) {
    return SetResult(cc, rc, MQCC_FAILED, MQRC_STAT_TYPE_ERROR);
  }
  if (type == MQSTAT_TYPE_ASYNC_ERROR) {
    // Every reply still on its way is read first, so the counts are whole.
    if (MQLONG busy = AsyncActive(*c); busy != MQRC_NONE) return SetResult(cc, rc, MQCC_FAILED, busy);
    std::lock_guard<std::mutex> wire(c->Mu);
    if (c->AsyncPending > 0 && LinkReason(*c) == MQRC_NONE && !DrainAsync(*c)) Recover(*c);
  }
  std::lock_guard<std::mutex> g(c->StateMu);
  sts->CompCode = MQCC_OK;
  sts->Reason = MQRC_NONE;
  sts->ObjectType = MQOT_Q_MGR;
  Name(sts->ObjectName, "");
  Name(sts->ObjectQMgrName, "");
  Name(sts->ResolvedObjectName, "");
  Name(sts->ResolvedQMgrName, "");
  switch (type) {
    case MQSTAT_TYPE_ASYNC_ERROR:
      sts->CompCode = c->AsyncCompCode;
      sts->Reason = c->AsyncReason;
      sts->PutSuccessCount = c->AsyncSuccess;
      sts->PutWarningCount = c->AsyncWarning;
      sts->PutFailureCount = c->AsyncFailure;
      sts->ObjectType = MQOT_Q;
      Name(sts->ObjectName, c->AsyncObject);
      Name(sts->ObjectQMgrName, c->AsyncQMgr);
      c->AsyncSuccess = c->AsyncWarning = c->AsyncFailure = 0;
      c->AsyncCompCode = MQCC_OK;
      c->AsyncReason = MQRC_NONE;
      c->AsyncObject.clear();
      c->AsyncQMgr.clear();
      break;
    case MQSTAT_TYPE_RECONNECTION:
      if (c->Link == LinkState::Reconnecting || c->Link == LinkState::Failed) {
        sts->CompCode = MQCC_FAILED;
        sts->Reason = c->BreakReason;
        Name(sts->ObjectName, c->QmName);
      }
      break;
    case MQSTAT_TYPE_RECONNECTION_ERROR:
      if (c->Link == LinkState::Failed) {
        sts->CompCode = MQCC_FAILED;
        sts->Reason = c->ReconnectError;
        Name(sts->ObjectName, c->ReconnectObject);
      }
      break;
  }
  if (sts->Version >= MQSTS_VERSION_2) {
    sts->ObjectString.VSLength = 0;
    sts->SubName.VSLength = 0;
    sts->OpenOptions = 0;
    sts->SubOptions = 0;
  }
  SetResult(cc, rc, MQCC_OK, MQRC_NONE);
}

}  // namespace pelkqm::client
