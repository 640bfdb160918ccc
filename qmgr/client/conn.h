// One client connection of libpelkqm.so: its socket to the queue manager's
// server, what a reconnection replays (the connect flow and every open),
// the state of its callbacks and the library thread that runs them.
//
// Threads: an application thread makes a call while holding Mu (one flow on
// the wire at a time). The connection's library thread (at most one per
// connection, started when the connection can reconnect or a callback is
// registered) watches the socket while no call runs, reconnects, calls the
// event handler and, after MQCTL START, the message consumers. Everything a
// callback or MQCTL STOP may need while another thread holds Mu (state,
// events, status of the last reconnection) is under StateMu instead.
#pragma once

#include "client/client_channel.h"
#include "mq/mqi.h"
#include "wire/async_msgs.h"
#include "wire/channel.h"
#include "wire/wire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace pelkqm::client {

// An open handle as a reconnection opens it again.
struct OpenRecord {
  MQHOBJ ServerHobj = 0;  // the handle on the server's current connection
  MQOD Od{};              // the descriptor as the open returned it (resolved dynamic names), no pointers
  MQLONG Options = 0;     // open options
  bool Reopenable = true; // a distribution list is not opened again
  std::string Selection;  // the open's selection string, sent again when it is reopened
};

// A registered callback: a message consumer on a handle, or the event handler.
struct Callback {
  MQCBD Cbd{};
  MQMD Md{};              // selection of a consumer: MsgId, CorrelId ...
  MQGMO Gmo{};            // its get options
  bool Suspended = false;
  // The room asked for its next message: its MaxMsgLength, or for the
  // full length of each message what the last one needed.
  size_t AskLength = 0;
};

// A consumer's ask for a message, outstanding on the server.
struct AskState {
  MQHOBJ ServerHobj = 0;
  uint32_t Index = 0;               // GlobalIndex, echoed in its answer
  bool Cancelled = false;  // a cancel went after it
};

// The answer to an ask, read off the wire by whichever call was reading.
struct Arrival {
  MQHOBJ App = 0;           // the application's handle it is for
  wire::AsyncHeader H;      // first segment's header
  uint8_t Order = wire::kLittleEndian;
  std::string Body;         // the MQMD then the message bytes; empty for an answer without a message
  MQMD Md{};                // the descriptor, when a message came
  size_t DataAt = 0;        // where its bytes start in Body
  bool Cancelled = false;   // it answers an ask that was cancelled
};

enum class LinkState {
  Up,            // connected
  Reconnecting,  // the server went; calls wait while the library reconnects
  Failed,        // reconnection failed: calls get MQRC_RECONNECT_FAILED
  Broken,        // not reconnectable and gone: calls get MQRC_CONNECTION_BROKEN
};

enum class Dispatch { Stopped, Started, Suspended };

// An event for the event handler.
struct Event {
  MQLONG CompCode = MQCC_OK;
  MQLONG Reason = MQRC_NONE;
  MQLONG Delay = 0;  // milliseconds to the next reconnection attempt (MQCBC ReconnectDelay)
};

struct Conn {
  Conn() = default;
  Conn(const Conn &) = delete;
  Conn &operator=(const Conn &) = delete;

  MQHCONN Hconn = MQHC_UNUSABLE_HCONN;
  std::string QmName;

  // ---- A client connection's channels: constant after MQCONNX ----
  bool Client = false;                  // over TCP to a listener, not the local socket
  std::vector<ClientChannel> Channels;  // what a connection (and reconnection) tries, in order
  bool CheckQmName = false;             // a plain name was asked: the server's must be QmName
  std::string AuthPassword;             // of the connect's MQCSP, sent again on reconnection; never logged

  // ---- The wire: guarded by Mu ----
  std::mutex Mu;
  std::unique_ptr<wire::Channel> Ch;
  wire::ConnBody Body;                // the MQCONN flow, sent again on reconnection
  std::string AuthUser;               // user id of the connect's MQCSP, sent again too
  bool Reconnectable = false;         // MQCNO_RECONNECT or MQCNO_RECONNECT_Q_MGR
  std::map<MQHOBJ, OpenRecord> Opens; // by the handle the application holds
  bool UnitPending = false;           // syncpoint work since the last MQCMIT or MQBACK
  bool UowBegun = false;              // MQBEGIN started a unit of work that MQCMIT or MQBACK has not ended
  bool UnitLost = false;              // that work was backed out when the server went
  int AsyncPending = 0;               // replies of asynchronous puts not read yet
  std::atomic<int> HeartbeatSeconds{0};  // negotiated for the socket, 0: none (read by the library thread too)
  uint32_t MaxMsgLength = 0;          // negotiated for a client channel; 0: not checked here
  // Message consumers' asks, by the application's handle, and the answers
  // read but not yet handed to their consumers, in arrival order.
  std::map<MQHOBJ, AskState> Asks;
  std::deque<Arrival> Arrived;
  uint32_t NextAsk = 0;
  // Notifications read between the segments of an answer, for the
  // consumers' thread to pass on once it has let the wire go.
  std::vector<std::pair<wire::SegHeader, std::string>> LateNotes;

  // ---- State below is guarded by StateMu ----
  std::mutex StateMu;
  std::condition_variable StateCv;
  LinkState Link = LinkState::Up;
  MQLONG BreakReason = MQRC_NONE;     // why the last reconnection began
  MQLONG ReconnectError = MQRC_NONE;  // why the last reconnection failed
  std::string ReconnectObject;        // the object that made it fail, if one did
  std::atomic<int> SockFd{-1};        // the current socket, for the library thread's watch
  // Asynchronous put results since the last MQSTAT(MQSTAT_TYPE_ASYNC_ERROR).
  MQLONG AsyncSuccess = 0, AsyncWarning = 0, AsyncFailure = 0;
  MQLONG AsyncCompCode = MQCC_OK, AsyncReason = MQRC_NONE;
  std::string AsyncObject, AsyncQMgr;
  // Callbacks.
  std::map<MQHOBJ, Callback> Consumers;
  bool HasEventHandler = false;
  Callback EventHandler;
  Dispatch State = Dispatch::Stopped;
  MQPTR ConnectionArea = nullptr;     // of MQCTLO, handed to every callback
  MQLONG CtlOptions = 0;              // MQCTLO Options of the last start
  std::thread::id Dispatcher;         // the thread consumers run on while started
  bool Dispatching = false;           // a dispatch loop runs (on Dispatcher)
  bool SuspendedWait = false;         // suspended out of MQCTL(MQOP_START_WAIT): MQOP_RESUME dispatches on its caller
  uint64_t Starts = 0;                // dispatch loops begun (their start calls made)
  bool InCallback = false;            // a callback runs now
  bool InWait = false;                // the dispatcher's get waits in the server
  std::deque<Event> Events;           // for the event handler, in order
  uint64_t EventsDelivered = 0;       // events handed to the handler so far
  bool QuiesceTold = false;           // the event handler has been told the queue manager quiesces
  bool Quit = false;                  // the library thread ends
  std::thread Library;                // the library thread, when started
  int WakeFd = -1;                    // eventfd that wakes the library thread
  int DispatchWakeFd = -1;            // eventfd that wakes the consumers' wait for the socket
  ~Conn();
};

// Result of one exchange on the wire.
enum class Exch { Ok, Lost };

// Sends a flow and receives its reply (answering heartbeats meanwhile);
// replies of earlier asynchronous puts are read first. c.Mu held.
Exch Exchange(Conn &c, uint8_t type, std::string &head, std::span<const unsigned char> data, wire::SegHeader &rh,
              std::string &reply);
// The same for MQGET, whose reply data goes into the caller's buffer. When
// waits is set, the dispatcher's wait can be ended by MQCTL from another thread.
// serverWaits: the server may hold the call (MQGMO_WAIT), beating meanwhile.
Exch ExchangeInto(Conn &c, uint8_t type, std::string &head, size_t replyHead, std::span<unsigned char> data,
                  wire::SegHeader &rh, std::string &reply, size_t &dataGot, bool waits, bool serverWaits = false);

// Reads the replies of asynchronous puts not read yet, counting their
// results; false when the connection was lost. c.Mu held.
bool DrainAsync(Conn &c);

// What the handshake of a new socket sends.
struct HandshakeRequest {
  std::string QmName;                     // the queue manager asked for, "" for any
  std::string AuthUser;                   // MQCSP user id, "" for none
  std::string AuthPassword;               // MQCSP password, sent only over a client channel
  const ClientChannel *Channel = nullptr; // null: the local socket
};
// What it learnt.
struct HandshakeResult {
  std::string ServerQmName;        // the name the server gave in its initial data
  uint32_t HeartbeatInterval = 0;  // negotiated, seconds
  uint32_t MaxMsgSize = 0;         // negotiated
};

// The handshake of a new socket: initial data (renegotiated as the server
// asks), user id, credentials. MQRC_NONE when the socket is ready for MQCONN;
// a refusal the server sends as status data gives its reason (an unknown
// channel MQRC_UNKNOWN_CHANNEL_NAME, a security failure MQRC_NOT_AUTHORIZED ...).
MQLONG Handshake(wire::Channel &ch, const HandshakeRequest &req, HandshakeResult &out);
MQLONG Handshake(wire::Channel &ch, const std::string &qm, const std::string &authUser);

// The reason a client gets for a status code the server refused with.
MQLONG StatusReason(uint32_t code);

// After an exchange was lost: reconnects when the connection may (c.Mu
// held, calls wait meanwhile); MQRC_NONE when reconnected, else the reason
// calls now get.
MQLONG Recover(Conn &c);
// The reason a call fails with before it is sent: MQRC_NONE when it may go.
MQLONG LinkReason(Conn &c);

// Callbacks (callbacks.cpp).
void StartLibraryThread(Conn &c);      // once; c.StateMu not held
void PostEvent(Conn &c, const Event &e);  // queues an event for the handler
void StopLibraryThread(Conn &c);       // before the connection is dropped
// MQRC_HCONN_ASYNC_ACTIVE when the connection is started and the calling
// thread is not its dispatcher.
MQLONG AsyncActive(Conn &c);
// Drops the consumer of a handle being closed (its deregister call made).
void DropConsumer(Conn &c, MQHOBJ hobj);
// Ends dispatch before MQDISC (MQCTL STOP on the application's behalf).
void StopForDisc(Conn &c);
// A NOTIFICATION flow the server sent unasked: the event handler is told
// of what concerns the connection (the queue manager quiescing, once).
void TakeNotification(Conn &c, const wire::SegHeader &h, const std::string &body);

// Asynchronous consume on the wire (async_consume.cpp); c.Mu held.
// An ASYNC_MESSAGE whose first segment was read (h, body): its other
// segments are read and the whole answer set aside for the consumers'
// thread. False when the connection was lost.
bool SetAsideAsync(Conn &c, const wire::SegHeader &h, std::string &body);
// Sets aside every ASYNC_MESSAGE that comes before the next other flow,
// so that a reply read into a caller's buffer is not taken for one.
wire::IoResult TakeAsyncAhead(Conn &c);
// An ask for the consumer's next message, and its cancel.
bool SendAsk(Conn &c, MQHOBJ hobj, const Callback &cb, MQLONG ctlOptions);
bool SendCancel(Conn &c, MQHOBJ hobj);
// Reads what the socket holds now without waiting: answers set aside,
// heartbeats answered, notifications collected. False when lost.
bool ReadWaiting(Conn &c, std::vector<std::pair<wire::SegHeader, std::string>> &notes);
// Cancels every ask and reads until each is answered (notifications read
// meanwhile wait in LateNotes). False when lost.
bool SettleAsks(Conn &c);
// The same for the ask of one consumer, if it has one.
bool SettleAsk(Conn &c, MQHOBJ hobj);

// The server hobj for the application's, or the value itself when unknown
// (the server then refuses it). c.Mu held.
MQHOBJ ServerHobj(const Conn &c, MQHOBJ hobj);

}  // namespace pelkqm::client
