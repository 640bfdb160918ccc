// The sender and receiver channel agents (see mca.h).
#include "server/mca.h"

#include "command/store_catalog.h"
#include "core/qm.h"
#include "core/reports.h"
#include "mqsc/mqsc.h"
#include "server/log.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace pelkqm::server::mca {

namespace {

using namespace wire;

// Holds one SyncRecord message per channel end, told apart by CorrelId.
constexpr const char *kSyncQueue = "SYSTEM.CHANNEL.SYNCQ";
constexpr uint8_t kResyncData = 0x02;
constexpr uint8_t kMessageData = 0x04;
constexpr size_t kMshLength = 20;              // "MSH ", sequence, segment data length, 0, message length
constexpr uint32_t kSeqWrap = 999999999;       // sequence numbers wrap here, as IBM's channels' default
constexpr int kRetryMs = 1000;                 // a sender waits this long before it tries its partner again
constexpr int kWaitSliceMs = 500;              // an idle sender looks at its stop flag this often
constexpr time_t kConnectTimeoutSeconds = 5;   // a connect to a partner gives up after this
constexpr uint32_t kStatusMsgSequence = 4;     // STATUS_DATA: sequence number not the one expected
constexpr uint32_t kStatusCanNotStore = 6;     // STATUS_DATA: a message could not be delivered
constexpr size_t kMaxMessage = 104857600 + 4096;  // largest message a channel carries, with its headers

// ---- MQI helpers on connections of this process ----

MQHCONN ConnectHere(const std::string &qm) {
  MQHCONN hc = MQHC_UNUSABLE_HCONN;
  MQLONG cc, rc;
  char name[MQ_Q_MGR_NAME_LENGTH];
  ToField(name, sizeof name, qm);
  DoConnx(name, nullptr, &hc, &cc, &rc);
  // A connection made with a warning is still usable; only a failed one gives the unusable handle
  // that callers test for.
  return cc == MQCC_FAILED ? MQHC_UNUSABLE_HCONN : hc;
}

void Disconnect(MQHCONN &hc) {
  if (hc == MQHC_UNUSABLE_HCONN) return;
  MQLONG cc, rc;
  // Disconnecting normally commits an open unit of work in MQI, so it is backed out first and
  // nothing half done is kept.
  DoBack(hc, &cc, &rc);
  DoDisc(&hc, &cc, &rc);
  hc = MQHC_UNUSABLE_HCONN;
}

MQHOBJ OpenQueue(MQHCONN hc, const std::string &q, MQLONG options, MQLONG &reason) {
  MQOD od = MQOD_DEFAULT;
  ToField(od.ObjectName, sizeof od.ObjectName, q);
  MQHOBJ h = MQHO_UNUSABLE_HOBJ;
  MQLONG cc;
  DoOpen(hc, &od, options, &h, &cc, &reason);
  return cc == MQCC_FAILED ? MQHO_UNUSABLE_HOBJ : h;
}

void CloseQueue(MQHCONN hc, MQHOBJ &h) {
  if (h == MQHO_UNUSABLE_HOBJ) return;
  MQLONG cc, rc;
  DoClose(hc, &h, MQCO_NONE, &cc, &rc);
}

bool Commit(MQHCONN hc) {
  MQLONG cc, rc;
  DoCmit(hc, &cc, &rc);
  // A warning counts as failure too: callers go on only when the work is plainly committed.
  return cc == MQCC_OK;
}

void Backout(MQHCONN hc) {
  MQLONG cc, rc;
  DoBack(hc, &cc, &rc);
}

// Gets one message (growing the buffer as it must); the reason.
MQLONG GetMessage(MQHCONN hc, MQHOBJ h, MQLONG options, MQLONG wait, MQMD &md, std::vector<unsigned char> &data,
                  const MQBYTE *msgId = nullptr) {
  if (data.size() < 4096) data.resize(4096);
  for (;;) {
    // The descriptor is reset for each attempt because a get fills it in, and the ids left by a
    // truncated attempt must not carry over.
    md = MQMD_DEFAULT;
    md.Version = MQMD_VERSION_2;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Version = MQGMO_VERSION_2;
    gmo.Options = options | MQGMO_FAIL_IF_QUIESCING;
    gmo.WaitInterval = wait;
    // The default options match on MsgId and CorrelId; none takes the next message, whatever its
    // ids. MatchOptions is read from version 2 of the structure on.
    gmo.MatchOptions = MQMO_NONE;
    if (msgId) {
      gmo.MatchOptions = MQMO_MATCH_MSG_ID;
      std::memcpy(md.MsgId, msgId, sizeof md.MsgId);
    }
    MQLONG len = 0, cc, rc;
    DoGet(hc, h, &md, &gmo, static_cast<MQLONG>(data.size()), data.data(), &len, &cc, &rc);
    // A truncated get leaves the message on the queue and reports its full length, so the buffer
    // grows and the get is repeated. A message of 10,000 bytes fails against 4,096 and fits the
    // second time. One above kMaxMessage returns the truncation reason instead.
    if (rc == MQRC_TRUNCATED_MSG_FAILED && static_cast<size_t>(len) <= kMaxMessage) {
      data.resize(static_cast<size_t>(len));
      continue;
    }
    // Cut to the message's real length, since callers take data.size() as the length.
    if (cc != MQCC_FAILED) data.resize(static_cast<size_t>(len));
    return cc == MQCC_FAILED ? rc : MQRC_NONE;
  }
}

// The queue manager's dead-letter queue; empty when it names none.
std::string DeadLetterQueue(MQHCONN hc) {
  MQOD od = MQOD_DEFAULT;
  od.ObjectType = MQOT_Q_MGR;
  MQHOBJ h = MQHO_UNUSABLE_HOBJ;
  MQLONG cc, rc;
  DoOpen(hc, &od, MQOO_INQUIRE, &h, &cc, &rc);
  // A failed inquiry looks the same as having no dead-letter queue; Deliver then fails the
  // message, and the sender keeps it.
  if (cc == MQCC_FAILED) return "";
  MQLONG sel = MQCA_DEAD_LETTER_Q_NAME;
  char name[MQ_Q_NAME_LENGTH];
  DoInq(hc, h, 1, &sel, 0, nullptr, sizeof name, name, &cc, &rc);
  CloseQueue(hc, h);
  return cc == MQCC_FAILED ? "" : FromField(name, sizeof name);
}

// ---- Sync records ----

// What one end of a channel remembers across restarts.
struct SyncRecord {
  int64_t Seq = 0;                 // last sequence number committed at both ends (sender) or here (receiver)
  int64_t First = 0, Last = 0;     // sender: the batch in doubt, when Last > 0
  std::vector<std::string> Ids;    // sender: the MsgIds of its messages (24 bytes each)
};

// The record's CorrelId: the end ("SDR " or "RCVR") and the channel name.
void SyncCorrel(bool sender, const std::string &channel, MQBYTE *out) {
  // Four bytes of prefix and up to 20 of channel name fill the 24-byte CorrelId, blank padded. A
  // sender and a receiver with the same channel name so keep separate records.
  std::memset(out, ' ', MQ_CORREL_ID_LENGTH);
  std::memcpy(out, sender ? "SDR " : "RCVR", 4);
  std::memcpy(out + 4, channel.data(), std::min<size_t>(channel.size(), MQ_CHANNEL_NAME_LENGTH));
}

std::string Hex(const std::string &bytes) {
  static const char *d = "0123456789ABCDEF";
  std::string out;
  // The high half of the byte comes first: 0x4F becomes "4F".
  for (unsigned char b : bytes) out += d[b >> 4], out += d[b & 15];
  return out;
}

bool Unhex(const std::string &hex, std::string &out) {
  if (hex.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1) return false;
    out += static_cast<char>(v);
  }
  return true;
}

std::string EncodeSync(const SyncRecord &r) {
  // A sender that has committed 40 and is sending 41 to 43 writes "seq=40", "first=41", "last=43"
  // and three id lines. Ids are in hex because a MsgId is binary and could contain the line end
  // that separates fields.
  std::string out = "seq=" + std::to_string(r.Seq) + "\nfirst=" + std::to_string(r.First) +
                    "\nlast=" + std::to_string(r.Last) + "\n";
  for (const std::string &id : r.Ids) out += "id=" + Hex(id) + "\n";
  return out;
}

void DecodeSync(const std::vector<unsigned char> &data, SyncRecord &r) {
  r = SyncRecord{};
  std::string text(data.begin(), data.end());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t eq = line.find('=');
    // Lines without '=' and unknown keys are skipped, and a missing number stays 0.
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "id") {
      std::string id;
      if (Unhex(v, id) && id.size() == MQ_MSG_ID_LENGTH) r.Ids.push_back(id);
    } else if (k == "seq" || k == "first" || k == "last") {
      int64_t n = std::atoll(v.c_str());
      (k == "seq" ? r.Seq : k == "first" ? r.First : r.Last) = n;
    }
  }
}

bool ReadSync(MQHCONN hc, bool sender, const std::string &channel, SyncRecord &r) {
  r = SyncRecord{};
  MQLONG reason;
  MQHOBJ h = OpenQueue(hc, kSyncQueue, MQOO_BROWSE, reason);
  if (h == MQHO_UNUSABLE_HOBJ) return false;
  MQMD md = MQMD_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  gmo.Version = MQGMO_VERSION_2;
  // Browsing leaves the record on the queue; it is taken off only when WriteSync replaces it.
  gmo.Options = MQGMO_BROWSE_FIRST;
  gmo.MatchOptions = MQMO_MATCH_CORREL_ID;
  SyncCorrel(sender, channel, md.CorrelId);
  std::vector<unsigned char> data(1 << 16);
  MQLONG len = 0, cc, rc;
  DoGet(hc, h, &md, &gmo, static_cast<MQLONG>(data.size()), data.data(), &len, &cc, &rc);
  CloseQueue(hc, h);
  // Finding no record is a success: a channel that has never run starts from the zeroed record, so
  // its first message is number 1.
  if (cc == MQCC_FAILED) return rc == MQRC_NO_MSG_AVAILABLE;
  data.resize(std::min<size_t>(data.size(), static_cast<size_t>(len)));
  DecodeSync(data, r);
  return true;
}

// Replaces the record in the connection's unit of work: the old one got,
// the new one put, both under syncpoint; committed when asked.
bool WriteSync(MQHCONN hc, bool sender, const std::string &channel, const SyncRecord &r, bool commit) {
  MQLONG reason;
  MQHOBJ h = OpenQueue(hc, kSyncQueue, MQOO_INPUT_SHARED | MQOO_OUTPUT, reason);
  if (h == MQHO_UNUSABLE_HOBJ) return false;
  bool ok = true;
  // Repeats until nothing matches, so one record remains even if several had gathered.
  for (;;) {
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Version = MQGMO_VERSION_2;
    // With a buffer of length 0 and truncation accepted, a get removes the message without reading
    // its body.
    gmo.Options = MQGMO_SYNCPOINT | MQGMO_ACCEPT_TRUNCATED_MSG;
    gmo.MatchOptions = MQMO_MATCH_CORREL_ID;
    SyncCorrel(sender, channel, md.CorrelId);
    char none[1];
    MQLONG len = 0, cc, rc;
    DoGet(hc, h, &md, &gmo, 0, none, &len, &cc, &rc);
    if (cc == MQCC_FAILED) {
      ok = rc == MQRC_NO_MSG_AVAILABLE;
      break;
    }
  }
  if (ok) {
    MQMD md = MQMD_DEFAULT;
    // Persistent, so the record outlives a restart of the queue manager.
    md.Persistence = MQPER_PERSISTENT;
    std::memcpy(md.Format, MQFMT_STRING, MQ_FORMAT_LENGTH);
    SyncCorrel(sender, channel, md.CorrelId);
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_SYNCPOINT | MQPMO_NEW_MSG_ID;
    std::string text = EncodeSync(r);
    MQLONG cc, rc;
    DoPut(hc, h, &md, &pmo, static_cast<MQLONG>(text.size()), text.data(), &cc, &rc);
    ok = cc != MQCC_FAILED;
  }
  CloseQueue(hc, h);
  if (!ok) {
    // With commit false the unit of work belongs to the caller and may hold delivered messages, so
    // backing out is left to it.
    if (commit) Backout(hc);
    return false;
  }
  return !commit || Commit(hc);
}

// ---- Flows ----

std::string Msh(int64_t seq, size_t segmentData, size_t messageLength) {
  Writer w;
  w.Bytes("MSH ", 4);
  w.Long(static_cast<int32_t>(seq));
  w.Long(static_cast<int32_t>(segmentData));
  w.Long(0);
  // The length of the whole message is repeated in each segment, next to the length of that
  // segment's own part.
  w.Long(static_cast<int32_t>(messageLength));
  return w.Buf();
}

// Sends one message as MESSAGE_DATA segments, each behind its MSH.
bool SendMessage(Channel &ch, int64_t seq, std::span<const unsigned char> msg, bool confirm) {
  // What a segment can carry once both headers are taken off. With room for 1000, a message of
  // 2500 goes as 1000, 1000 and 500: kFirst on the first, kLast on the third, which also carries
  // the confirm request when asked.
  size_t room = ch.MaxSegment - kTshLength - kMshLength;
  size_t sent = 0;
  // The body runs at least once, so an empty message still goes out as one segment marked both
  // first and last.
  do {
    size_t n = std::min(room, msg.size() - sent);
    bool last = sent + n == msg.size();
    uint8_t flags = static_cast<uint8_t>((sent == 0 ? kFirst : 0) | (last ? kLast : 0) | (last && confirm ? kConfirmRequest : 0));
    if (ch.Send(kMessageData, flags, Msh(seq, n, msg.size()), msg.subspan(sent, n)) != IoResult::Ok) return false;
    sent += n;
  } while (sent < msg.size());
  return true;
}

std::string SeqBody(int64_t seq) {
  Writer w;
  // The first field is the length of the body itself: two fields of four bytes.
  w.Long(8);
  w.Long(static_cast<int32_t>(seq));
  return w.Buf();
}

// The STATUS_DATA that confirms a batch: accepted, status 0, its last sequence number.
std::string ConfirmBody(int64_t seq) {
  Writer w;
  w.Long(12);
  w.Long(0);
  w.Long(static_cast<int32_t>(seq));
  return w.Buf();
}

struct Status {
  bool Accepted = false;
  uint32_t Code = 0;
  int64_t Value = 0;
};

bool ReadStatus(const SegHeader &h, const std::string &body, Status &s) {
  Reader r({reinterpret_cast<const unsigned char *>(body.data()), body.size()}, h.ByteOrder);
  s.Accepted = (h.Flags1 & kRequestAccepted) != 0;
  // An empty body is valid and leaves code 0; one of 1 to 7 bytes is malformed. With 8 to 11 bytes
  // there is a code but no value, and Value stays 0.
  if (body.size() < 8) return body.empty();
  int32_t len = r.Long();
  s.Code = static_cast<uint32_t>(r.Long());
  if (len >= 12 && body.size() >= 12) s.Value = r.Long();
  return r.Ok();
}

// Splits "host(port)" (a port of 1414 when none is given).
bool SplitConnName(const std::string &conn, std::string &host, std::string &port) {
  size_t open = conn.find('(');
  // Without '(' open is npos, and substr then takes the whole text as the host. "host(1500)" gives
  // port 1500, while "host(1500" is refused.
  host = conn.substr(0, open);
  port = "1414";
  if (open != std::string::npos) {
    size_t close = conn.find(')', open);
    if (close == std::string::npos) return false;
    port = conn.substr(open + 1, close - open - 1);
  }
  while (!host.empty() && host.back() == ' ') host.pop_back();
  // The port must be digits, so getaddrinfo is not asked to look up a service name.
  return !host.empty() && !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
}

int Dial(const std::string &conn, std::string &why) {
  std::string host, port;
  if (!SplitConnName(conn, host, port)) {
    why = "CONNAME '" + conn + "' is not host(port)";
    return -1;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *res = nullptr;
  if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); e != 0) {
    why = std::string("cannot resolve ") + host + ": " + gai_strerror(e);
    return -1;
  }
  int fd = -1;
  // Tries the resolved addresses in order until one connects; why keeps the last failure and
  // matters only when fd ends as -1.
  for (addrinfo *a = res; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    // A partner that does not answer holds the sender (and STOP CHANNEL)
    // no longer than this.
    timeval limit{kConnectTimeoutSeconds, 0};
    // On Linux the send timeout also bounds connect, so the socket can stay in blocking mode.
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      why = std::string("cannot connect to ") + conn + ": " + std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(res);
  if (fd >= 0) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A zero timeout removes the limit again: it was meant for connecting, and a slow partner must
    // not make later sends fail.
    timeval none{0, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
  }
  return fd;
}

// ---- Senders ----

struct Sender {
  // Set before the thread starts and only read afterwards, so it needs no lock.
  SenderConfig Cfg;
  std::atomic<bool> Stop{false};
  std::thread T;
  std::mutex Mu;          // guards the fields below
  AgentState State;
  int Fd = -1;            // the connection now, to cut it on stop
  std::condition_variable Cv;  // wakes a retry wait on stop
};

// Guards the map. Where both are needed, this lock is taken before a Sender's own Mu; the reverse
// order could deadlock. Sender threads take only their Mu.
std::mutex gSendersMu;
std::map<std::string, std::unique_ptr<Sender>> gSenders;  // by "QM/CHANNEL"

std::string SenderKey(const std::string &qm, const std::string &channel) { return qm + "/" + channel; }

void SetStatus(Sender &s, int64_t status) {
  std::lock_guard<std::mutex> g(s.Mu);
  s.State.Status = status;
}

void Pause(Sender &s, int ms) {
  std::unique_lock<std::mutex> l(s.Mu);
  // Returns early on a stop. StopSender sets Stop and notifies while holding Mu, so the wake-up
  // cannot fall between the test and the wait.
  s.Cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return s.Stop.load(); });
}

// What ended a connection of a sender.
enum class Outcome { Retry, Stopped, Fatal };

// The initial data exchange of a sender; the partner's queue manager name.
bool Handshake(Sender &s, Channel &ch, std::string &partner, std::string &why) {
  InitialData ours;
  ours.ChannelName = s.Cfg.Channel;
  ours.QMgrName = s.Cfg.QmName;
  ours.CapFlags1 = 0x01 | 0x02 | 0x04;  // MSG_SEQ, CONVERSION_CAPABLE, SPLIT_MESSAGE
  ours.MaxMsgBatch = static_cast<uint16_t>(s.Cfg.BatchSize);
  ours.SeqWrapValue = kSeqWrap;
  ours.ConvPerSocket = 0;
  ours.HeartbeatInterval = 0;
  ours.ProcessId = static_cast<int32_t>(getpid());
  ours.ProductId = kServerProductId;
  if (ch.Send(kInitialData, kFirst | kLast | kConfirmRequest, EncodeInitialData(ours)) != IoResult::Ok) {
    why = "the connection failed";
    return false;
  }
  SegHeader h;
  std::string body;
  if (ch.Recv(h, body, kMaxTransmissionSize) != IoResult::Ok) {
    why = "the partner closed the connection";
    return false;
  }
  Reader r({reinterpret_cast<const unsigned char *>(body.data()), body.size()}, h.ByteOrder);
  // A partner that refuses the channel answers with a status instead of initial data; its code
  // goes into why for the log.
  if (h.Type == kStatusData) {
    Status st;
    ReadStatus(h, body, st);
    why = "the partner refused it with status " + std::to_string(st.Code);
    return false;
  }
  InitialData theirs;
  if (h.Type != kInitialData || !DecodeInitialData(r, theirs) || (h.Flags1 & kFlagError)) {
    why = "the partner's initial data was not accepted";
    return false;
  }
  partner = theirs.QMgrName;
  // Both ends must be able to take a segment, so the smaller offer wins, kept within the protocol
  // bounds. SendMessage cuts its segments by this value.
  ch.MaxSegment = std::clamp(std::min(theirs.MaxTransmissionSize, ours.MaxTransmissionSize), kMinTransmissionSize,
                             kMaxTransmissionSize);
  return true;
}

// Asks the receiver for its sequence number and settles a batch in doubt.
bool Resync(Sender &s, Channel &ch, MQHCONN hc, MQHOBJ xq, MQHCONN sync, SyncRecord &rec, std::string &why) {
  // Read afresh for each connection, so what the queue holds decides, not what an earlier attempt
  // left in memory.
  if (!ReadSync(sync, true, s.Cfg.Channel, rec)) {
    why = std::string("its record on ") + kSyncQueue + " cannot be read";
    return false;
  }
  if (ch.Send(kResyncData, kFirst | kLast | kConfirmRequest, SeqBody(rec.Seq)) != IoResult::Ok) {
    why = "the connection failed";
    return false;
  }
  SegHeader h;
  std::string body;
  if (ch.Recv(h, body, 4096) != IoResult::Ok || h.Type != kResyncData || body.size() < 8) {
    why = "the partner did not answer the resynchronisation";
    return false;
  }
  Reader r({reinterpret_cast<const unsigned char *>(body.data()), body.size()}, h.ByteOrder);
  // Skips the body's length field; the number after it is the last one the receiver has committed.
  r.Long();
  int64_t theirs = r.Long();
  if (rec.Last > 0) {
    // Last above 0 means a batch went out and its answer was never settled. With 41 to 43 in
    // doubt, a partner at 43 has them all. A partner at 40 has none, since it commits a batch as a
    // whole, and the messages stay queued to be sent again from 41.
    bool delivered = theirs >= rec.Last;
    if (delivered) {
      // The batch arrived: its messages, back on the transmission queue,
      // are taken off without being sent again.
      std::vector<unsigned char> data;
      for (const std::string &id : rec.Ids) {
        MQMD md;
        // The result is not needed: a message already gone from an earlier try at this cleanup
        // simply is not found.
        GetMessage(hc, xq, MQGMO_SYNCPOINT, 0, md, data, reinterpret_cast<const MQBYTE *>(id.data()));
      }
      // The removal is committed before the record is cleared. A crash between the two repeats
      // this step, whereas clearing first could send delivered messages again.
      if (!Commit(hc)) {
        why = "the delivered batch could not be removed";
        return false;
      }
      LogLine("Channel " + s.Cfg.Channel + ": batch " + std::to_string(rec.First) + "-" + std::to_string(rec.Last) +
              " in doubt had been delivered; its messages were removed from " + s.Cfg.XmitQ + ".");
    }
    rec.Seq = delivered ? rec.Last : theirs;
    rec.First = rec.Last = 0;
    rec.Ids.clear();
    if (!WriteSync(sync, true, s.Cfg.Channel, rec, true)) {
      why = std::string("its record on ") + kSyncQueue + " cannot be written";
      return false;
    }
  } else if (theirs != rec.Seq) {
    LogLine("Channel " + s.Cfg.Channel + ": sequence number " + std::to_string(rec.Seq) + " here, " +
            std::to_string(theirs) + " at the partner; the partner's is taken.");
    rec.Seq = theirs;
    WriteSync(sync, true, s.Cfg.Channel, rec, true);
  }
  std::lock_guard<std::mutex> g(s.Mu);
  s.State.Sequence = rec.Seq;
  return true;
}

// Wraps from 999999999 to 1, leaving 0 free to mean that nothing was sent or that no batch is in
// doubt.
int64_t NextSeq(int64_t seq) { return seq >= kSeqWrap ? 1 : seq + 1; }

// Sends batches until the sender stops or the connection ends.
Outcome SendBatches(Sender &s, Channel &ch, MQHCONN hc, MQHOBJ xq, MQHCONN sync, SyncRecord &rec) {
  std::vector<std::vector<unsigned char>> batch;
  std::vector<std::string> ids;
  while (!s.Stop) {
    batch.clear();
    ids.clear();
    MQMD md;
    std::vector<unsigned char> data;
    // Under syncpoint the message leaves the queue for good only at Commit, so a Backout at any
    // later point puts it back. The short wait lets the loop notice Stop.
    MQLONG r = GetMessage(hc, xq, MQGMO_SYNCPOINT | MQGMO_WAIT, kWaitSliceMs, md, data);
    if (r == MQRC_NO_MSG_AVAILABLE) {
      // Idle: a partner that has gone shows as a readable socket.
      if (ch.WaitReadable(0)) return Outcome::Retry;
      continue;
    }
    if (r == MQRC_Q_MGR_QUIESCING || r == MQRC_Q_MGR_STOPPING) {
      // Stop is set so that RunSender ends instead of dialling again while the queue manager goes
      // down.
      s.Stop = true;
      return Outcome::Stopped;
    }
    if (r != MQRC_NONE) {
      LogLine("Channel " + s.Cfg.Channel + " cannot get from " + s.Cfg.XmitQ + ": reason " + std::to_string(r) + ".");
      return Outcome::Fatal;
    }
    // Fills the batch with what is waiting now, without holding it back for more: with a batch
    // size of 50 and three messages queued, three are sent.
    for (;;) {
      batch.push_back(std::move(data));
      ids.emplace_back(reinterpret_cast<const char *>(md.MsgId), MQ_MSG_ID_LENGTH);
      if (static_cast<int64_t>(batch.size()) >= s.Cfg.BatchSize) break;
      data.clear();
      // A failure here just ends the batch; a lasting one is met again and handled by the first
      // get of the next round.
      if (GetMessage(hc, xq, MQGMO_SYNCPOINT, 0, md, data) != MQRC_NONE) break;
    }
    // In doubt from here until the receiver's answer is acted on.
    rec.First = NextSeq(rec.Seq);
    rec.Last = rec.First;
    // Stepped one by one so that the wrap is respected: after 999999998, a batch of three runs
    // 999999999, 1, 2.
    for (size_t i = 1; i < batch.size(); ++i) rec.Last = NextSeq(rec.Last);
    rec.Ids = ids;
    // Committed on the separate sync connection while the gets on hc stay open, and before the
    // first byte is sent. Without it, a crash after the receiver's commit would leave no sign that
    // the messages had arrived, and they would be sent twice.
    if (!WriteSync(sync, true, s.Cfg.Channel, rec, true)) {
      Backout(hc);
      return Outcome::Fatal;
    }
    int64_t seq = rec.First;
    for (size_t i = 0; i < batch.size(); ++i, seq = NextSeq(seq)) {
      if (!SendMessage(ch, seq, batch[i], i + 1 == batch.size())) {
        // Only the messages go back. The record stays in doubt on purpose, so Resync settles the
        // batch after reconnecting.
        Backout(hc);
        return Outcome::Retry;
      }
    }
    SegHeader h;
    std::string body;
    Status st;
    if (ch.Recv(h, body, 4096) != IoResult::Ok || h.Type != kStatusData || !ReadStatus(h, body, st)) {
      // The receiver may have committed although its answer was lost, so the batch remains in
      // doubt here as well.
      Backout(hc);
      return Outcome::Retry;
    }
    // A confirmation must be accepted, carry status 0 and name this batch's last number; anything
    // else is taken as a refusal.
    if (!st.Accepted || st.Code != 0 || st.Value != rec.Last) {
      // The receiver backed the batch out: nothing of it was delivered.
      Backout(hc);
      // Seq is not advanced, so the same numbers are used when the batch is sent again.
      rec.First = rec.Last = 0;
      rec.Ids.clear();
      WriteSync(sync, true, s.Cfg.Channel, rec, true);
      LogLine("Channel " + s.Cfg.Channel + " stopped: the partner could not take batch ending " +
              std::to_string(seq) + " (status " + std::to_string(st.Code) + ", reason " + std::to_string(st.Value) +
              ").");
      return Outcome::Fatal;
    }
    // If this fails the record still names the batch, so the next start finds it delivered and
    // removes its messages.
    if (!Commit(hc)) return Outcome::Fatal;
    // Advanced only after the messages are committed off the queue. A crash before the record is
    // written is harmless: Resync sees that the partner has reached Last and moves Seq up.
    rec.Seq = rec.Last;
    rec.First = rec.Last = 0;
    rec.Ids.clear();
    WriteSync(sync, true, s.Cfg.Channel, rec, true);
    // States copies these counters from other threads.
    std::lock_guard<std::mutex> g(s.Mu);
    s.State.Msgs += static_cast<int64_t>(batch.size());
    s.State.Batches += 1;
    s.State.Sequence = rec.Seq;
  }
  return Outcome::Stopped;
}

void RunSender(Sender &s) {
  // Two connections because a unit of work belongs to one: the in-doubt record must be committed
  // while the batch's gets are still open.
  MQHCONN hc = ConnectHere(s.Cfg.QmName), sync = ConnectHere(s.Cfg.QmName);
  MQLONG reason = MQRC_NONE;
  MQHOBJ xq = hc == MQHC_UNUSABLE_HCONN ? MQHO_UNUSABLE_HOBJ
                                        : OpenQueue(hc, s.Cfg.XmitQ, MQOO_INPUT_EXCLUSIVE | MQOO_FAIL_IF_QUIESCING,
                                                    reason);
  if (xq == MQHO_UNUSABLE_HOBJ || sync == MQHC_UNUSABLE_HCONN) {
    LogLine("Channel " + s.Cfg.Channel + " cannot open its transmission queue " + s.Cfg.XmitQ + ": reason " +
            std::to_string(reason) + ".");
    // Skips the loop but not the cleanup below, so the channel still ends as STOPPED and can be
    // started again.
    s.Stop = true;
  }
  std::string lastWhy;
  while (!s.Stop) {
    SetStatus(s, MQCHS_BINDING);
    std::string why;
    int fd = Dial(s.Cfg.ConnName, why);
    Outcome out = Outcome::Retry;
    if (fd >= 0) {
      Channel ch(fd);
      {
        // Published so that StopSender can shut the socket down and wake a blocked receive.
        std::lock_guard<std::mutex> g(s.Mu);
        s.Fd = fd;
      }
      std::string partner;
      SyncRecord rec;
      // The order matters: Handshake settles the segment size, and Resync must clear a batch in
      // doubt before new messages take its numbers.
      if (Handshake(s, ch, partner, why) && Resync(s, ch, hc, xq, sync, rec, why)) {
        {
          std::lock_guard<std::mutex> g(s.Mu);
          s.State.RemoteQMgr = partner;
          s.State.Status = MQCHS_RUNNING;
        }
        LogLine("Channel " + s.Cfg.Channel + " running to queue manager " + partner + " at " + s.Cfg.ConnName + ".");
        // Cleared once running, so the next failure is logged even if its text is the same as
        // before.
        lastWhy.clear();
        out = SendBatches(s, ch, hc, xq, sync, rec);
        why = "the connection to " + partner + " ended";
      }
      {
        // Withdrawn while ch still exists, so StopSender cannot shut down a number that has come
        // to mean another descriptor.
        std::lock_guard<std::mutex> g(s.Mu);
        s.Fd = -1;
      }
      // Returns messages still held under syncpoint to the queue before the next attempt.
      Backout(hc);
    }
    if (out == Outcome::Fatal) s.Stop = true;
    if (s.Stop) break;
    // Logged only when the reason changes; a partner that is down for an hour gives one line, not
    // one for each retry.
    if (why != lastWhy) LogLine("Channel " + s.Cfg.Channel + " retrying: " + why + ".");
    lastWhy = why;
    SetStatus(s, MQCHS_RETRYING);
    Pause(s, kRetryMs);
  }
  CloseQueue(hc, xq);
  Disconnect(hc);
  Disconnect(sync);
  // Set after the queue is closed and both connections are gone, because StartSender takes STOPPED
  // as leave to start a successor, which needs the exclusive open.
  SetStatus(s, MQCHS_STOPPED);
  LogLine("Channel " + s.Cfg.Channel + " stopped.");
}

// ---- Receivers ----

// A running receiver.
struct Receiver {
  std::string QmName;
  AgentState State;
  int Fd = -1;  // its connection, to cut it on STOP CHANNEL
};
// Guards the map, the counter and each State in it. Entries have numbers because an old and a new
// connection of one channel can overlap for a while.
std::mutex gReceiversMu;
std::map<uint64_t, Receiver> gReceivers;  // by a number of their own
uint64_t gNextReceiver = 1;

// The outcome of delivering one message.
struct Delivery {
  bool Ok = true;          // delivered, dead-lettered or discarded
  MQLONG Reason = MQRC_NONE;  // why the destination refused it
  MQLONG DeadReason = MQRC_NONE;  // why the dead-letter queue refused it too
  std::string Queue, QMgr;
};

// Reasons that are the queue manager's trouble, not the message's: the
// batch fails and is sent again later rather than dead-lettered.
bool Transient(MQLONG r) {
  // Dead-lettering for these would remove a good message from its path because of a passing
  // condition here.
  return r == MQRC_RESOURCE_PROBLEM || r == MQRC_Q_MGR_QUIESCING || r == MQRC_Q_MGR_STOPPING ||
         r == MQRC_CONNECTION_BROKEN || r == MQRC_STORAGE_NOT_AVAILABLE || r == MQRC_HCONN_ERROR;
}

MQLONG PutTo(MQHCONN hc, const std::string &q, const std::string &qm, MQMD md, std::span<const unsigned char> data) {
  MQOD od = MQOD_DEFAULT;
  ToField(od.ObjectName, sizeof od.ObjectName, q);
  ToField(od.ObjectQMgrName, sizeof od.ObjectQMgrName, qm);
  MQPMO pmo = MQPMO_DEFAULT;
  // Keeps the sender's context, such as user id and put time, as it travelled, and makes the put
  // part of the batch. The descriptor is passed by value, so what the put changes does not reach
  // the caller's copy.
  pmo.Options = MQPMO_SYNCPOINT | MQPMO_SET_ALL_CONTEXT | MQPMO_FAIL_IF_QUIESCING;
  MQLONG cc, rc;
  DoPut1(hc, &od, &md, &pmo, static_cast<MQLONG>(data.size()), const_cast<unsigned char *>(data.data()), &cc, &rc);
  return cc == MQCC_FAILED ? rc : MQRC_NONE;
}

// Puts the message where its MQXQH says, or to the dead-letter queue
// behind an MQDLH, or drops it when it asked to be discarded; an
// exception report follows when it asked for one.
Delivery Deliver(MQHCONN hc, const std::string &qm, const std::string &channel, std::span<const unsigned char> msg) {
  Delivery d;
  MQXQH x;
  // Without a complete MQXQH there is no destination, and so no header for the dead-letter queue
  // either; the message fails.
  if (msg.size() < sizeof x || std::memcmp(msg.data(), MQXQH_STRUC_ID, 4) != 0) {
    d.Ok = false;
    d.Reason = MQRC_FORMAT_ERROR;
    return d;
  }
  std::memcpy(&x, msg.data(), sizeof x);
  MQMD md = MQMD_DEFAULT;
  // The MQXQH carries a version 1 descriptor, so only that part is copied and the version 2 fields
  // keep their defaults.
  std::memcpy(&md, &x.MsgDesc, sizeof(MQMD1));
  md.Version = MQMD_VERSION_2;
  std::span<const unsigned char> data = msg.subspan(sizeof x);
  // The group and segment fields travel in an MQMDE behind the MQXQH.
  if (std::memcmp(md.Format, MQFMT_MD_EXTENSION, 8) == 0 && data.size() >= sizeof(MQMDE)) {
    MQMDE e;
    std::memcpy(&e, data.data(), sizeof e);
    // The length comes from the partner and is checked against the data at hand before it is used
    // to step over the header.
    if (std::memcmp(e.StrucId, MQMDE_STRUC_ID, 4) == 0 && e.StrucLength >= static_cast<MQLONG>(sizeof e) &&
        static_cast<size_t>(e.StrucLength) <= data.size()) {
      // The descriptor's format named the extension itself; the format, encoding and character set
      // of what follows are stored inside it.
      md.Encoding = e.Encoding;
      md.CodedCharSetId = e.CodedCharSetId;
      std::memcpy(md.Format, e.Format, sizeof md.Format);
      std::memcpy(md.GroupId, e.GroupId, sizeof md.GroupId);
      md.MsgSeqNumber = e.MsgSeqNumber;
      md.Offset = e.Offset;
      md.MsgFlags = e.MsgFlags;
      md.OriginalLength = e.OriginalLength;
      data = data.subspan(static_cast<size_t>(e.StrucLength));
    }
  }
  d.Queue = FromField(x.RemoteQName, sizeof x.RemoteQName);
  d.QMgr = FromField(x.RemoteQMgrName, sizeof x.RemoteQMgrName);
  d.Reason = PutTo(hc, d.Queue, d.QMgr, md, data);
  if (d.Reason == MQRC_NONE || d.Reason == MQRC_PRIORITY_EXCEEDS_MAXIMUM) {
    d.Reason = MQRC_NONE;
    return d;
  }
  if (Transient(d.Reason)) {
    d.Ok = false;
    return d;
  }
  // A message that asked to be discarded skips the dead-letter queue with Ok still true, so the
  // batch goes on without it.
  if (!(md.Report & MQRO_DISCARD_MSG)) {
    std::string dlq = DeadLetterQueue(hc);
    if (dlq.empty()) {
      // With no dead-letter queue the message would be lost, so the batch fails and the sender
      // keeps it.
      d.Ok = false;
      d.DeadReason = MQRC_UNKNOWN_OBJECT_NAME;
      return d;
    }
    MQDLH h = DeadLetterHeader(md, d.Reason, d.Queue, d.QMgr.empty() ? qm : d.QMgr, MQAT_QMGR, channel);
    std::vector<unsigned char> dead(sizeof h + data.size());
    std::memcpy(dead.data(), &h, sizeof h);
    if (!data.empty()) std::memcpy(dead.data() + sizeof h, data.data(), data.size());
    // A copy, because its format now describes the dead-letter header, while the report below must
    // still be built from the original descriptor.
    MQMD dm = md;
    dm.Encoding = MQENC_NATIVE;
    dm.CodedCharSetId = MQCCSI_Q_MGR;
    std::memcpy(dm.Format, MQFMT_DEAD_LETTER_HEADER, 8);
    d.DeadReason = PutTo(hc, dlq, "", dm, dead);
    if (d.DeadReason != MQRC_NONE) {
      d.Ok = false;
      return d;
    }
  }
  if (WantsReport(md.Report, d.Reason) && !IsBlankField(md.ReplyToQ, sizeof md.ReplyToQ)) {
    MQBYTE id[MQ_MSG_ID_LENGTH]{};  // none: the put gives the report a new one
    size_t keep = ReportDataLength(md, d.Reason, data.data(), data.size());
    MQMD rep = ReportDescriptor(md, d.Reason, qm, id, (md.Report & MQRO_EXCEPTION_WITH_DATA) == MQRO_EXCEPTION_WITH_DATA);
    // The result is ignored, so a report that cannot be put does not fail the batch. It is in the
    // same unit of work, so a batch that is backed out takes its reports with it.
    PutTo(hc, FromField(md.ReplyToQ, sizeof md.ReplyToQ), FromField(md.ReplyToQMgr, sizeof md.ReplyToQMgr), rep,
          data.first(keep));
  }
  return d;
}

// Receives one message of a MESSAGE_DATA flow whose first segment is in
// (h, body): its sequence number, whether it asks for confirmation.
bool ReceiveMessage(Channel &ch, const SegHeader &h, const std::string &body, std::vector<unsigned char> &msg,
                    int64_t &seq, bool &confirm) {
  msg.clear();
  SegHeader s = h;
  std::string b = body;
  for (bool first = true;; first = false) {
    if (s.Type != kMessageData || b.size() < kMshLength || std::memcmp(b.data(), "MSH ", 4) != 0) return false;
    // kFirst must be on the first segment and on no later one; otherwise the tail of one message
    // could be joined to another.
    if (first != ((s.Flags1 & kFirst) != 0)) return false;
    Reader r({reinterpret_cast<const unsigned char *>(b.data()), b.size()}, s.ByteOrder);
    r.Skip(8);  // StrucId, sequence number
    int64_t n = r.Long();
    r.Skip(4);
    int64_t total = r.Long();
    // The segment length must match the body behind the 20-byte header, and the running sum may
    // not pass the declared total. With 2000 of 2500 received, a segment of 600 is refused before
    // anything is appended.
    if (n < 0 || static_cast<size_t>(n) != b.size() - kMshLength || total < 0 ||
        static_cast<uint64_t>(total) > kMaxMessage || msg.size() + static_cast<size_t>(n) > static_cast<size_t>(total)) {
      return false;
    }
    if (first) {
      Reader q({reinterpret_cast<const unsigned char *>(b.data()), b.size()}, s.ByteOrder);
      q.Skip(4);
      seq = q.Long();
      msg.reserve(static_cast<size_t>(total));
    }
    msg.insert(msg.end(), b.begin() + kMshLength, b.end());
    if (s.Flags1 & kLast) {
      confirm = (s.Flags1 & kConfirmRequest) != 0;
      // The last segment must bring the message exactly to its declared length, so one cut short
      // is malformed.
      return msg.size() == static_cast<size_t>(total);
    }
    if (ch.Recv(s, b, ch.MaxSegment) != IoResult::Ok) return false;
  }
}

void SetReceiver(uint64_t id, const std::function<void(AgentState &)> &change) {
  std::lock_guard<std::mutex> g(gReceiversMu);
  // Runs under the lock, so change must not lock gReceiversMu itself. The entry must still exist,
  // as operator[] would create an empty one; ServeReceiver erases its own only at the end.
  change(gReceivers[id].State);
}

}  // namespace

bool Prepare(const std::string &qmName, std::string &why) {
  MqscSession s;
  if (!OpenLocalMqscSession(qmName, s, &why)) return false;
  StoreLock l(*s.S);
  command::StoreCatalog catalog(s.S);
  command::QueueDefinition def;
  // Finding the queue is the normal case after the first start, so calling this again does no
  // harm.
  if (catalog.FindQueue(kSyncQueue, def)) return true;
  def = command::QueueDefinition{};
  def.Name = kSyncQueue;
  def.DefPersistence = MQPER_PERSISTENT;
  def.Created = def.Altered = catalog.Now();
  return catalog.CreateQueue(def, false, why) == MQRC_NONE;
}

MQLONG StartSender(const SenderConfig &cfg, std::string &detail) {
  std::lock_guard<std::mutex> g(gSendersMu);
  std::string key = SenderKey(cfg.QmName, cfg.Channel);
  auto it = gSenders.find(key);
  if (it != gSenders.end()) {
    Sender &old = *it->second;
    bool done;
    {
      std::lock_guard<std::mutex> sg(old.Mu);
      done = old.State.Status == MQCHS_STOPPED;
    }
    // The stop was asked for but the thread has not finished; a start must wait for it, since the
    // transmission queue is still open exclusively.
    if (!done && old.Stop) {
      detail = "it is stopping";
      return MQRCCF_CHANNEL_IN_USE;
    }
    if (!done) {
      detail = "it is running";
      return MQRCCF_CHANNEL_IN_USE;
    }
    // STOPPED is set just before the thread's last log line, so it may still be running.
    // Destroying a joinable std::thread would end the process.
    if (old.T.joinable()) old.T.join();
    gSenders.erase(it);
  }
  auto s = std::make_unique<Sender>();
  s->Cfg = cfg;
  s->State.Channel = cfg.Channel;
  s->State.ChlType = MQCHT_SENDER;
  s->State.Status = MQCHS_STARTING;
  s->State.ConnName = cfg.ConnName;
  s->State.XmitQ = cfg.XmitQ;
  Sender *p = s.get();
  // p stays valid when the unique_ptr moves into the map. Success means only that the thread was
  // launched; whether the partner is reached shows later in the state and the log.
  s->T = std::thread([p] { RunSender(*p); });
  gSenders[key] = std::move(s);
  return MQRC_NONE;
}

bool StopSender(const std::string &qmName, const std::string &channel) {
  Sender *s = nullptr;
  {
    std::lock_guard<std::mutex> g(gSendersMu);
    auto it = gSenders.find(SenderKey(qmName, channel));
    if (it == gSenders.end()) return false;
    s = it->second.get();
    {
      std::lock_guard<std::mutex> sg(s->Mu);
      // A second stop while the first is still under way returns false as well.
      if (s->State.Status == MQCHS_STOPPED || s->Stop) return false;
      s->Stop = true;
      // Shut down rather than closed: a blocked receive returns at once, while the descriptor
      // still belongs to the sender's thread.
      if (s->Fd >= 0) shutdown(s->Fd, SHUT_RDWR);
      s->Cv.notify_all();
    }
    // The sender ends by itself within a wait slice (it may need the
    // store, which the command calling this holds); its entry stays,
    // STOPPED, until the channel starts again.
  }
  return true;
}

void StopAll() {
  std::vector<std::pair<std::string, std::string>> running;
  {
    std::lock_guard<std::mutex> g(gSendersMu);
    // Names are copied first because StopSender locks gSendersMu itself, and a std::mutex must not
    // be locked twice by one thread.
    for (auto &[key, s] : gSenders) running.emplace_back(s->Cfg.QmName, s->Cfg.Channel);
  }
  for (auto &[qm, ch] : running) StopSender(qm, ch);
  std::lock_guard<std::mutex> g(gSendersMu);
  for (auto &[key, s] : gSenders) {
    // Joining under the map lock cannot deadlock, as sender threads do not take it. They may need
    // the store to finish, though, so the caller must not be holding that.
    if (s->T.joinable()) s->T.join();
  }
  gSenders.clear();
}

std::vector<AgentState> States(const std::string &qmName) {
  std::vector<AgentState> out;
  {
    std::lock_guard<std::mutex> g(gSendersMu);
    for (auto &[key, s] : gSenders) {
      if (s->Cfg.QmName != qmName) continue;
      std::lock_guard<std::mutex> sg(s->Mu);
      // Copied under the sender's lock; stopped senders whose entries remain are listed too.
      out.push_back(s->State);
    }
  }
  std::lock_guard<std::mutex> g(gReceiversMu);
  for (auto &[id, r] : gReceivers) {
    if (r.QmName == qmName) out.push_back(r.State);
  }
  return out;
}

int StopReceivers(const std::string &qmName, const std::string &channel) {
  std::lock_guard<std::mutex> g(gReceiversMu);
  int n = 0;
  for (auto &[id, r] : gReceivers) {
    if (r.QmName != qmName || r.State.Channel != channel) continue;
    // Only wakes the receiver: its loop then fails to read, backs out and erases its own entry.
    // The count returned is of connections cut, not yet of receivers gone.
    shutdown(r.Fd, SHUT_RDWR);
    ++n;
  }
  return n;
}

void ServeReceiver(Channel &ch, const InitialData &theirs, const std::string &qmName, const std::string &channel,
                   const std::string &connName) {
  MQHCONN hc = ConnectHere(qmName);
  if (hc == MQHC_UNUSABLE_HCONN) {
    ch.Send(kStatusData, kFirst | kLast, EncodeStatus(kStatusQmUnavailable, 0));
    return;
  }
  // Starts from the partner's proposal, so whatever is not changed below is agreed as offered.
  InitialData ours = theirs;
  ours.FapLevel = std::min<uint8_t>(theirs.FapLevel, kFapLevel);
  ours.QMgrName = qmName;
  ours.MaxTransmissionSize = std::clamp(theirs.MaxTransmissionSize, kMinTransmissionSize, kMaxTransmissionSize);
  ours.SeqWrapValue = kSeqWrap;
  ours.ProcessId = static_cast<int32_t>(getpid());
  ours.ProductId = kServerProductId;
  ours.ECapFlags1 = ours.ECapFlags2 = ours.ECapFlags3 = 0;
  ours.IniErrFlags1 = ours.IniErrFlags2 = 0;
  ch.Multiplexed = false;
  if (ch.Send(kInitialData, kFirst | kLast, EncodeInitialData(ours)) != IoResult::Ok) return Disconnect(hc);
  ch.MaxSegment = ours.MaxTransmissionSize;
  // One receiver per channel: one still serving a connection that its
  // partner has given up is ended first, so two never share the record.
  if (StopReceivers(qmName, channel) > 0) {
    // Waits up to 100 times 50 ms, five seconds, for the old receiver to erase its entry. It does
    // so after backing out and disconnecting, so the record read below is then settled.
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard<std::mutex> g(gReceiversMu);
        bool left = true;
        for (auto &[rid, r] : gReceivers) left = left && !(r.QmName == qmName && r.State.Channel == channel);
        if (left) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  uint64_t id;
  {
    // Registered only after the search above, or this connection would have cut itself off.
    std::lock_guard<std::mutex> g(gReceiversMu);
    id = gNextReceiver++;
    Receiver &rv = gReceivers[id];
    rv.QmName = qmName;
    rv.Fd = ch.Fd();
    AgentState &st = rv.State;
    st.Channel = channel;
    st.ChlType = MQCHT_RECEIVER;
    st.Status = MQCHS_RUNNING;
    st.ConnName = connName;
    st.RemoteQMgr = theirs.QMgrName;
  }
  SyncRecord rec;
  if (!ReadSync(hc, false, channel, rec)) {
    LogLine("Channel " + channel + " cannot read its record on " + kSyncQueue + ".");
  }
  SetReceiver(id, [&](AgentState &st) { st.Sequence = rec.Seq; });
  // Counts messages received, while rec.Seq counts those committed. After 41 and 42 of an open
  // batch, expected is 42 and rec.Seq still 40.
  int64_t expected = rec.Seq;
  std::vector<unsigned char> msg;
  std::string why = "the partner ended it";
  for (;;) {
    SegHeader h;
    std::string body;
    if (ch.Recv(h, body, ch.MaxSegment) != IoResult::Ok) break;
    if (h.Type == kResyncData) {
      // Answers with the committed number, from which the sender concludes whether its batch in
      // doubt arrived.
      if (ch.Send(kResyncData, kFirst | kLast, SeqBody(rec.Seq)) != IoResult::Ok) break;
      continue;
    }
    if (h.Type != kMessageData) {
      why = "the partner sent a flow of type " + std::to_string(h.Type);
      break;
    }
    int64_t seq = 0;
    bool confirm = false;
    if (!ReceiveMessage(ch, h, body, msg, seq, confirm)) {
      why = "a message arrived malformed";
      ch.Send(kStatusData, kFirst | kLast, EncodeStatus(kStatusProtocolInvalidData, 0));
      break;
    }
    // A gap would mean a lost message and a repeat a double delivery, so both stop the channel.
    // What the open batch had put is backed out after the loop.
    if (seq != NextSeq(expected)) {
      why = "message sequence number " + std::to_string(seq) + " arrived, " + std::to_string(NextSeq(expected)) +
            " was expected";
      ch.Send(kStatusData, kFirst | kLast, EncodeStatus(kStatusMsgSequence, static_cast<uint32_t>(NextSeq(expected))));
      break;
    }
    Delivery d = Deliver(hc, qmName, channel, msg);
    if (!d.Ok) {
      // Nothing of the batch stays: the sender keeps it on its
      // transmission queue, and the channel stops.
      why = d.DeadReason != MQRC_NONE
                ? "a message for " + d.Queue + " could not be put (reason " + std::to_string(d.Reason) +
                      ") nor put on the dead-letter queue (reason " + std::to_string(d.DeadReason) + ")"
                : "a message for " + d.Queue + " could not be put (reason " + std::to_string(d.Reason) + ")";
      // Backed out before the refusal is sent, because the sender takes a refusal to mean that
      // nothing of the batch was delivered.
      Backout(hc);
      ch.Send(kStatusData, kFirst | kLast, EncodeStatus(kStatusCanNotStore, static_cast<uint32_t>(d.Reason)));
      break;
    }
    expected = seq;
    SetReceiver(id, [](AgentState &st) { st.Msgs += 1; });
    // Only the batch's last message asks for confirmation; those before it stay uncommitted and
    // unanswered.
    if (!confirm) continue;
    SyncRecord next = rec;
    next.Seq = expected;
    // The new number and the batch's messages share one unit of work, so either both are kept or
    // neither. That is what lets the sender trust the number in a resync answer.
    if (!WriteSync(hc, false, channel, next, false) || !Commit(hc)) {
      why = "the batch could not be committed";
      Backout(hc);
      ch.Send(kStatusData, kFirst | kLast, EncodeStatus(kStatusCanNotStore, MQRC_RESOURCE_PROBLEM));
      break;
    }
    rec = next;
    SetReceiver(id, [&](AgentState &st) {
      st.Sequence = rec.Seq;
      st.Batches += 1;
    });
    // Sent after the commit. If it is lost, the sender reconnects, asks for the number and finds
    // the batch delivered.
    if (ch.Send(kStatusData, kFirst | kLast | kRequestAccepted, ConfirmBody(rec.Seq)) != IoResult::Ok) break;
  }
  // Drops a batch that was cut off midway; the sender still holds it and sends it again.
  Backout(hc);
  Disconnect(hc);
  {
    // Erased after the disconnect, since a newer receiver of this channel takes the missing entry
    // as its sign to go on.
    std::lock_guard<std::mutex> g(gReceiversMu);
    gReceivers.erase(id);
  }
  LogLine("Channel " + channel + " from " + connName + " ended: " + why + ".");
}

}  // namespace pelkqm::server::mca
