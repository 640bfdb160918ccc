// Our own wire traffic as tshark reads it: a relay between the client
// library and the server's Unix socket records both directions, the bytes
// are written to a pcap file as one TCP connection per socket (with its
// handshake and close), and tshark's MQ dissector decodes it. A frame that
// tshark marks malformed, cannot name, or warns about fails the test.
#include "qmgr_e2e.h"
#include "tshark_check.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>

namespace qme2e {
namespace {

// What went over one socket, in order.
struct Chunk {
  // Picks the side that Segment sends from: source and destination fields, and which of the two
  // sequence counters moves on.
  bool FromClient;
  // Taken just after the read returned; it becomes the timestamp of every segment cut from this
  // chunk.
  std::chrono::system_clock::time_point When;
  std::string Bytes;
};
using Recording = std::vector<Chunk>;

// Binding creates the socket file and fails if the path already exists, so the tests move the
// server's socket away before they build a Relay. The zeroed address and the copy limited to one
// byte less than the field keep the path terminated. Returns -1 on failure.
int Listen(const std::string &path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Returns a connected descriptor that the caller must close, or -1. Accept passes even a -1 on to
// Pump, which then skips its loop and just closes the client.
int Dial(const std::string &path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Relays every connection made to listenPath to targetPath, recording it.
class Relay {
 public:
  // The thread starts in the body, after every member is initialised, and only if the socket is
  // listening. Callers check Ok() before relying on the relay.
  Relay(const std::string &listenPath, const std::string &targetPath) : Target_(targetPath) {
    ListenFd_ = Listen(listenPath);
    if (ListenFd_ >= 0) Thread_ = std::thread([this] { Accept(); });
  }
  ~Relay() { Stop(); }
  bool Ok() const { return ListenFd_ >= 0; }
  // The order matters: the accepting thread is joined first because it is the one that adds to
  // Pumps_, then the pumps, and the descriptor is closed once nobody polls it. A second call, such
  // as the destructor's after an explicit Stop, finds nothing left to join or close.
  void Stop() {
    Stopping_ = true;
    if (Thread_.joinable()) Thread_.join();
    for (std::thread &t : Pumps_) t.join();
    Pumps_.clear();
    if (ListenFd_ >= 0) close(ListenFd_);
    ListenFd_ = -1;
  }
  // Returns a copy. It is complete only after Stop, since until then the pumps may still be
  // appending.
  std::vector<Recording> Recordings() {
    std::lock_guard<std::mutex> g(Mu_);
    return Recordings_;
  }

 private:
  void Accept() {
    while (!Stopping_) {
      pollfd p{ListenFd_, POLLIN, 0};
      // The 50 ms timeout lets the loop notice Stopping_ even when no client ever connects.
      if (poll(&p, 1, 50) != 1) continue;
      int client = accept4(ListenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      int server = Dial(Target_);
      size_t index;
      {
        std::lock_guard<std::mutex> g(Mu_);
        // The pump gets an index, not a reference, because a later connection can make Recordings_
        // grow and move its elements. The entry is added even if Dial failed, so such a connection
        // counts as an empty recording.
        index = Recordings_.size();
        Recordings_.emplace_back();
      }
      Pumps_.emplace_back([this, client, server, index] { Pump(client, server, index); });
    }
  }
  // Runs on one thread per connection and owns both descriptors. Since that one thread reads both
  // directions, the chunks of a recording stand in the order in which they were read.
  void Pump(int client, int server, size_t index) {
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buf[65536];
    while (server >= 0) {
      // Stopping_ is looked at when poll reports nothing, so bytes already waiting at a stop are
      // still relayed and recorded first.
      if (poll(p, 2, 50) <= 0) {
        if (Stopping_) break;
        continue;
      }
      bool done = false;
      for (int i = 0; i < 2; ++i) {
        // A hangup or error also leads to the read, whose result of 0 or less then ends the
        // connection for both sides.
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n <= 0) {
          done = true;
          break;
        }
        {
          // The lock covers the lookup as well as the append, because Accept may be growing the
          // outer vector. Recording comes before forwarding, so a request is in the list before
          // the server can answer it.
          std::lock_guard<std::mutex> g(Mu_);
          Recordings_[index].push_back({i == 0, std::chrono::system_clock::now(), std::string(buf, static_cast<size_t>(n))});
        }
        // A write may take fewer bytes than asked, so the loop carries on from where the last one
        // ended.
        for (ssize_t off = 0; off < n;) {
          ssize_t w = write(p[1 - i].fd, buf + off, static_cast<size_t>(n - off));
          if (w <= 0) break;
          off += w;
        }
      }
      if (done) break;
    }
    close(client);
    if (server >= 0) close(server);
  }

  std::string Target_;
  int ListenFd_ = -1;
  std::atomic<bool> Stopping_{false};
  std::thread Thread_;
  std::vector<std::thread> Pumps_;
  // Guards Recordings_, which the accepting thread extends and the pumps fill.
  std::mutex Mu_;
  std::vector<Recording> Recordings_;
};

// ---- pcap: Ethernet, IPv4, TCP ----

void Put16(std::string &s, uint16_t v) {
  // High byte first, as network headers need: 1414 is 0x0586 and goes out as 05 86.
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}
void Put32(std::string &s, uint32_t v) {
  Put16(s, static_cast<uint16_t>(v >> 16));
  Put16(s, static_cast<uint16_t>(v));
}
// Used for the pcap headers only. A reader learns the file's byte order from the magic number, so
// all the header fields must be written the same way round.
void Put32Le(std::string &s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// The Internet checksum: 16-bit big-endian words are added, carries are folded back into the low
// half, and the result is inverted. For FF FF 00 02 the sum is 0x10001, which folds to 0x0002 and
// gives 0xFFFD.
uint16_t Checksum(const std::string &data, uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    sum += static_cast<uint32_t>(static_cast<unsigned char>(data[i]) << 8 | static_cast<unsigned char>(data[i + 1]));
  }
  // An odd last byte counts as the high half of a word padded with zero.
  if (data.size() % 2) sum += static_cast<uint32_t>(static_cast<unsigned char>(data.back()) << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Must agree with the port in the -d option given to tshark, or the traffic is not decoded as MQ.
constexpr uint16_t kMqPort = 1414;
constexpr uint8_t kSyn = 0x02, kAck = 0x10, kPsh = 0x08, kFin = 0x01;

// Builds the whole capture in memory: the constructor writes the file header, and each Connection
// call appends its packets. Nothing reaches the disk until the caller writes out Bytes().
class PcapWriter {
 public:
  PcapWriter() {
    Put32Le(Out_, 0xa1b2c3d4);
    Out_ += std::string("\x02\x00\x04\x00", 4);  // version 2.4
    Put32Le(Out_, 0);                            // time zone
    Put32Le(Out_, 0);                            // accuracy
    // Must not be below the largest frame, which is 60000 bytes of payload plus 54 of headers.
    Put32Le(Out_, 262144);                       // snapshot length
    Put32Le(Out_, 1);                            // Ethernet
  }
  // One TCP connection from client port to the MQ port.
  void Connection(uint16_t port, const Recording &rec) {
    // The next sequence number of each side, which Segment advances. After the handshake they are
    // 1001 and 5001, where the data begins.
    uint32_t seq[2] = {1000, 5000};  // client, server
    auto when = rec.empty() ? std::chrono::system_clock::now() : rec.front().When;
    Segment(true, port, seq, kSyn, "", when);
    Segment(false, port, seq, kSyn | kAck, "", when);
    Segment(true, port, seq, kAck, "", when);
    for (const Chunk &c : rec) {
      // One read can bring 65536 bytes, more than an IPv4 packet's 16-bit length can describe, so
      // that chunk becomes segments of 60000 and 5536 bytes with the same time.
      for (size_t off = 0; off < c.Bytes.size(); off += kMaxPayload) {
        Segment(c.FromClient, port, seq, kAck | kPsh, c.Bytes.substr(off, kMaxPayload), c.When);
      }
    }
    when = rec.empty() ? when : rec.back().When;
    // The close is written as begun by the client, whichever side really ended the connection.
    Segment(true, port, seq, kFin | kAck, "", when);
    Segment(false, port, seq, kFin | kAck, "", when);
    Segment(true, port, seq, kAck, "", when);
  }
  const std::string &Bytes() const { return Out_; }

 private:
  static constexpr size_t kMaxPayload = 60000;

  // Builds one packet from the inside out: TCP, then IPv4, then Ethernet, then the pcap record
  // header in front. The checksums are worked out while their own fields are still zero and
  // patched in afterwards.
  void Segment(bool fromClient, uint16_t port, uint32_t *seq, uint8_t flags, const std::string &payload,
               std::chrono::system_clock::time_point when) {
    uint32_t srcIp = fromClient ? 0x0A000001 : 0x0A000002, dstIp = fromClient ? 0x0A000002 : 0x0A000001;
    uint16_t srcPort = fromClient ? port : kMqPort, dstPort = fromClient ? kMqPort : port;
    // A reference, so the advance at the end lasts into the next call; the other side's number is
    // only read, as the acknowledgement.
    uint32_t &mine = seq[fromClient ? 0 : 1];
    uint32_t theirs = seq[fromClient ? 1 : 0];
    std::string tcp;
    Put16(tcp, srcPort);
    Put16(tcp, dstPort);
    Put32(tcp, mine);
    Put32(tcp, (flags & kAck) ? theirs : 0);
    // The header length in 32-bit words, in the upper four bits: 5 words are 20 bytes, with no
    // options.
    tcp += static_cast<char>(5 << 4);
    tcp += static_cast<char>(flags);
    Put16(tcp, 65535);
    Put16(tcp, 0);  // checksum, below
    Put16(tcp, 0);
    tcp += payload;
    // The TCP checksum also covers the addresses, the protocol number and the TCP length. This
    // pseudo header serves the sum alone and is never written to the file.
    std::string pseudo;
    Put32(pseudo, srcIp);
    Put32(pseudo, dstIp);
    Put16(pseudo, 6);
    Put16(pseudo, static_cast<uint16_t>(tcp.size()));
    uint16_t sum = Checksum(pseudo + tcp);
    tcp[16] = static_cast<char>(sum >> 8);
    tcp[17] = static_cast<char>(sum);
    std::string ip;
    ip += '\x45';
    ip += '\0';
    Put16(ip, static_cast<uint16_t>(20 + tcp.size()));
    Put16(ip, Id_++);
    Put16(ip, 0x4000);
    ip += '\x40';
    ip += '\x06';
    Put16(ip, 0);
    Put32(ip, srcIp);
    Put32(ip, dstIp);
    // Unlike TCP's, this checksum covers just the 20 header bytes.
    uint16_t ipSum = Checksum(ip);
    ip[10] = static_cast<char>(ipSum >> 8);
    ip[11] = static_cast<char>(ipSum);
    // The explicit length is needed because the zero bytes would otherwise end the string.
    // Destination comes first, so the two halves are swapped for the other direction.
    std::string frame = std::string("\x02\x00\x00\x00\x00\x02\x02\x00\x00\x00\x00\x01", 12);
    if (fromClient) std::swap_ranges(frame.begin(), frame.begin() + 6, frame.begin() + 6);
    frame += std::string("\x08\x00", 2);
    frame += ip + tcp;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    // A record holds seconds and microseconds apart: 1500000 becomes 1 and 500000.
    Put32Le(Out_, static_cast<uint32_t>(us / 1000000));
    Put32Le(Out_, static_cast<uint32_t>(us % 1000000));
    Put32Le(Out_, static_cast<uint32_t>(frame.size()));
    Put32Le(Out_, static_cast<uint32_t>(frame.size()));
    Out_ += frame;
    // SYN and FIN each use up one sequence number although they carry no data. Without that step
    // tshark would see gaps or overlaps in the stream.
    mine += static_cast<uint32_t>(payload.size()) + ((flags & (kSyn | kFin)) ? 1 : 0);
  }

  std::string Out_;
  uint16_t Id_ = 1;
};

// The recorded connections as tshark decodes them (its -V text), written to
// file first; a decoding tshark complains about fails the test. Empty, with
// a failure, when tshark does not decode the file at all.
std::string DecodeWithTshark(const std::vector<Recording> &recs, const std::string &file) {
  PcapWriter pcap;
  // Each recording gets a client port of its own, 40000, 40001 and so on, which keeps the
  // connections apart as separate TCP streams.
  for (size_t i = 0; i < recs.size(); ++i) pcap.Connection(static_cast<uint16_t>(40000 + i), recs[i]);
  pelktest::WriteFile(file, pcap.Bytes());
  pelktest::ProgramRun shark;
  shark.Args = {"/usr/bin/tshark", "-r", file, "-V", "-d", "tcp.port==1414,mq"};
  shark.TimeoutSeconds = 120;
  auto decoded = pelktest::RunProgram(shark);
  if (decoded.ExitStatus != 0) {
    ADD_FAILURE() << "tshark failed: " << decoded.Stderr;
    return "";
  }
  std::vector<std::string> complaints = Complaints(decoded.Stdout);
  // Not fatal, so the text is still returned and the caller's own checks can run.
  EXPECT_TRUE(complaints.empty()) << complaints.size() << " complaints, the first: "
                                  << (complaints.empty() ? "" : complaints.front());
  return decoded.Stdout;
}

TEST_F(QmgrE2E, TsharkDecodesEveryFrameOfOurTraffic) {
  if (access("/usr/bin/tshark", X_OK) != 0) GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
  Setup("QMT", "DEFINE QLOCAL(Q1)\n");
  pelktest::ProgramRun start;
  start.Args = {"pelkqm", "start", "QMT"};
  start.Env = {{"PELK_QMGR_DIR", Dir.Path()}, {"PELK_QMGR_HBINT", "1"}};
  ASSERT_EQ(pelktest::RunProgram(start).ExitStatus, 0);
  // The client reaches the relay at the socket's place; the relay the server.
  std::string sock = Dir.Path() + "/QMT/qmgr.sock", real = Dir.Path() + "/QMT/qmgr.real";
  // A bound Unix socket goes on accepting under its new name, which frees the old path for the
  // relay to bind.
  ASSERT_EQ(rename(sock.c_str(), real.c_str()), 0);
  Relay relay(sock, real);
  ASSERT_TRUE(relay.Ok());

  pelktest::ProgramRun tour;
  tour.Args = {"qmgr_async", "tour", "QMT", "Q1", "2500"};
  tour.Env = {{"PELK_QMGR_DIR", Dir.Path()}, {"PELK_QMGR_AUTOSTART", "0"}, {"PELK_QMGR_HBINT", "1"}};
  tour.Unset = {"PELK_DEFAULT_QMGR"};
  auto r = pelktest::RunProgram(tour);
  EXPECT_EQ(r.Stdout,
            "MQCONNX 0\nMQPUT 0\nMQPUT1 0\nMQINQ 0 depth 2\nMQSET 0\nMQGET big 0 100000\nMQGET put1 0 4\n"
            "MQBACK 0\nMQGET put1 0 4\nMQCMIT 0\nMQGET waited 2033 0\nMQCLOSE 0\nMQDISC 0\n");
  // Stopping first completes the recordings. The rename then puts the server's socket back over
  // the relay's file, so the stop command reaches the server directly.
  relay.Stop();
  rename(real.c_str(), sock.c_str());
  EXPECT_EQ(Qm({"stop", "QMT"}).ExitStatus, 0);

  std::vector<Recording> recs = relay.Recordings();
  ASSERT_EQ(recs.size(), 1u);
  std::string decoded = DecodeWithTshark(recs, Dir.File("traffic.pcap"));
  ASSERT_FALSE(decoded.empty());
  // Every kind of flow is there, named by the dissector.
  for (const char *flow : {"INITIAL_DATA", "USERID_DATA", "CONAUTH_INFO", "STATUS_DATA", "MQCONN", "MQCONN_REPLY",
                           "MQOPEN", "MQPUT", "MQPUT1", "MQINQ", "MQSET", "MQGET", "MQGET_REPLY", "MQBACK",
                           "MQCMIT", "HEARTBEAT", "MQCLOSE", "MQDISC", "SOCKET_ACTION"}) {
    // The " (" after the name makes the match exact: MQPUT is not satisfied by MQPUT1, nor MQCONN
    // by MQCONN_REPLY.
    EXPECT_NE(decoded.find(std::string("SegmType..: ") + flow + " ("), std::string::npos) << flow;
  }
  // The large put and its get went in several segments.
  EXPECT_NE(decoded.find("[MQPUT First  Segment]"), std::string::npos);
  // The runs of spaces belong to the dissector's padded text and must match exactly.
  EXPECT_NE(decoded.find("[MQGET_REPLY First  Segment]"), std::string::npos);
  EXPECT_NE(decoded.find("[MQPUT Last   Segment]"), std::string::npos);
  EXPECT_NE(decoded.find("[MQGET_REPLY Last   Segment]"), std::string::npos);
}

// Properties travel as an MQRFH2 in front of the data: the put that carries
// them and the get reply that brings them to a message handle decode.
TEST_F(QmgrE2E, TsharkDecodesPropertiesOnTheWire) {
  if (access("/usr/bin/tshark", X_OK) != 0) GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
  Setup("QMT", "DEFINE QLOCAL(Q1)\n");
  std::vector<std::pair<std::string, std::string>> env = {{"PELK_QMGR_DIR", Dir.Path()}, {"PELK_QMGR_HBINT", "1"}};
  pelktest::ProgramRun start;
  start.Args = {"pelkqm", "start", "QMT"};
  start.Env = env;
  ASSERT_EQ(pelktest::RunProgram(start).ExitStatus, 0);
  std::string sock = Dir.Path() + "/QMT/qmgr.sock", real = Dir.Path() + "/QMT/qmgr.real";
  ASSERT_EQ(rename(sock.c_str(), real.c_str()), 0);
  Relay relay(sock, real);
  ASSERT_TRUE(relay.Ok());
  // Added after the server's start, so it applies to the client programs only.
  env.push_back({"PELK_QMGR_AUTOSTART", "0"});
  pelktest::ProgramRun put;
  put.Args = {"pelk", "-mQMT", "-oQ1", "-vQ"};
  put.Stdin = "#p\ns\nColor\nred\nq\nhello\n";
  put.Env = env;
  put.Unset = {"PELK_DEFAULT_QMGR"};
  EXPECT_EQ(pelktest::RunProgram(put).ExitStatus, 0);
  // The copy keeps the environment and the unset variable; the arguments and input are replaced.
  pelktest::ProgramRun get = put;
  get.Args = {"pelk", "-mQMT", "-iQ1", "-da", "-vQ"};
  get.Stdin = "";
  EXPECT_EQ(pelktest::RunProgram(get).Stdout, "  Color       :'red'\nhello\n");
  relay.Stop();
  rename(real.c_str(), sock.c_str());
  EXPECT_EQ(Qm({"stop", "QMT"}).ExitStatus, 0);

  std::vector<Recording> recs = relay.Recordings();
  // The put and the get are separate programs, each with its own connection.
  ASSERT_EQ(recs.size(), 2u);
  std::string decoded = DecodeWithTshark(recs, Dir.File("properties.pcap"));
  ASSERT_FALSE(decoded.empty());
  // The folder is read out of the put and out of the get's reply.
  size_t folders = 0;
  for (size_t at = decoded.find("<Color>red</Color>"); at != std::string::npos;
       at = decoded.find("<Color>red</Color>", at + 1)) {
    // Each search resumes one character past the last hit, so every occurrence is counted once.
    ++folders;
  }
  EXPECT_GE(folders, 2u) << decoded;
}

// Consumers on one connection ask for messages and receive them
// asynchronously: the asks, their cancels and the answers (one of them in
// several segments, each with its own header) decode.
TEST_F(QmgrE2E, TsharkDecodesAnAsynchronousConsumeSession) {
  if (access("/usr/bin/tshark", X_OK) != 0) GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
  Setup("QMT", "DEFINE QLOCAL(Q1)\nDEFINE QLOCAL(Q2)\nDEFINE QLOCAL(Q3)\n");
  std::vector<std::pair<std::string, std::string>> env = {{"PELK_QMGR_DIR", Dir.Path()}, {"PELK_QMGR_HBINT", "1"}};
  pelktest::ProgramRun start;
  start.Args = {"pelkqm", "start", "QMT"};
  start.Env = env;
  ASSERT_EQ(pelktest::RunProgram(start).ExitStatus, 0);
  std::string sock = Dir.Path() + "/QMT/qmgr.sock", real = Dir.Path() + "/QMT/qmgr.real";
  ASSERT_EQ(rename(sock.c_str(), real.c_str()), 0);
  Relay relay(sock, real);
  ASSERT_TRUE(relay.Ok());
  env.push_back({"PELK_QMGR_AUTOSTART", "0"});
  pelktest::ProgramRun consume;
  consume.Args = {"qmgr_consumers", "run", "QMT", "Q1", "Q2", "Q3"};
  consume.Env = env;
  consume.Unset = {"PELK_DEFAULT_QMGR"};
  auto r = pelktest::RunProgram(consume);
  // The program's own output goes into the failure message, as nothing else here compares it.
  EXPECT_EQ(r.ExitStatus, 0) << r.Stdout << r.Stderr;
  relay.Stop();
  rename(real.c_str(), sock.c_str());
  EXPECT_EQ(Qm({"stop", "QMT"}).ExitStatus, 0);

  std::vector<Recording> recs = relay.Recordings();
  ASSERT_EQ(recs.size(), 2u);  // the consumers' connection and the putter's
  std::string decoded = DecodeWithTshark(recs, Dir.File("consume.pcap"));
  ASSERT_FALSE(decoded.empty());
  for (const char *flow : {"REQUEST_MSGS", "ASYNC_MESSAGE"}) {
    EXPECT_NE(decoded.find(std::string("SegmType..: ") + flow + " ("), std::string::npos) << flow;
  }
  // The 100000-byte message came in segments of its own.
  EXPECT_NE(decoded.find("[ASYNC_MESSAGE First  Segment]"), std::string::npos);
  // First and last are looked for separately, so a message cut off midway does not pass.
  EXPECT_NE(decoded.find("[ASYNC_MESSAGE Last   Segment]"), std::string::npos);
}

}  // namespace
}  // namespace qme2e
