// What pelk puts into the message descriptors, seen by a separate MQI
// program (mq_probe) that browses the queue; and the close-delete of a
// dynamic input queue and the deadline commit of an open unit of work.
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "mq/mqi.h"
#include "transfer_fixture.h"

namespace {

// One message as mq_probe shows it.
struct Seen {
  std::string MsgId, CorrelId, MsgType, ReplyToQ, Data;
};

class TransferDescriptors : public TransferE2E {
 protected:
  pelktest::ProgramResult Probe(const std::vector<std::string> &args) {
    pelktest::ProgramRun run;
    run.Args = {"mq_probe"};
    run.Args.insert(run.Args.end(), args.begin(), args.end());
    run.Env = Env();
    return pelktest::RunProgram(run);
  }
  // The descriptors of the messages on a queue of the default queue manager.
  std::vector<Seen> Messages(const std::string &queue) {
    auto r = Probe({"browse", "", queue});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stdout << r.Stderr;
    std::vector<Seen> seen;
    std::regex line("MsgId=(\\w+) CorrelId=(\\w+) MsgType=(\\d+) ReplyToQ='([^']*)' ReplyToQMgr='[^']*' "
                    "Format='[^']*' Data='([^']*)'");
    for (std::sregex_iterator it(r.Stdout.begin(), r.Stdout.end(), line), end; it != end; ++it)
      seen.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4], (*it)[5]});
    return seen;
  }
  static std::set<std::string> MsgIds(const std::vector<Seen> &messages) {
    std::set<std::string> ids;
    for (const Seen &m : messages) ids.insert(m.MsgId);
    return ids;
  }
};

TEST_F(TransferDescriptors, TypedLinesShareTheFirstMsgIdUnlessZeroed) {
  struct Case {
    const char *Queue;
    std::vector<std::string> More;
    std::size_t DistinctIds;
  } cases[] = {
      {"DEV.QUEUE.1", {}, 1},
      {"DEV.QUEUE.2", {"-az"}, 3},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {std::string("-o") + c.Queue, "-vQ"};
    args.insert(args.end(), c.More.begin(), c.More.end());
    auto put = Pelk(args, "one\ntwo\nthree\n");
    ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
    auto messages = Messages(c.Queue);
    ASSERT_EQ(messages.size(), 3u) << c.Queue;
    EXPECT_EQ(messages[2].Data, "three");
    EXPECT_EQ(MsgIds(messages).size(), c.DistinctIds) << c.Queue;
    EXPECT_EQ(MsgIds(messages).count(std::string(48, '0')), 0u);
  }
}

TEST_F(TransferDescriptors, ReplyQueueMakesRequestsAndDatagramsOnRequest) {
  struct Case {
    const char *Queue;
    std::vector<std::string> More;
    const char *MsgType;  // MQMT_REQUEST 1, MQMT_DATAGRAM 8
    const char *ReplyToQ;
  } cases[] = {
      {"DEV.QUEUE.1", {"-rDEV.QUEUE.3"}, "1", "DEV.QUEUE.3"},
      {"DEV.QUEUE.2", {"-rDEV.QUEUE.3", "-ad"}, "8", "DEV.QUEUE.3"},
      {"DEV.QUEUE.3", {}, "8", ""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {std::string("-o") + c.Queue, "-vQ"};
    args.insert(args.end(), c.More.begin(), c.More.end());
    auto put = Pelk(args, "a\nb\n");
    ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
    auto messages = Messages(c.Queue);
    ASSERT_EQ(messages.size(), 2u) << c.Queue;
    for (const Seen &m : messages) {
      EXPECT_EQ(m.MsgType, c.MsgType) << c.Queue;
      EXPECT_EQ(m.ReplyToQ, c.ReplyToQ) << c.Queue;
    }
  }
}

TEST_F(TransferDescriptors, EchoIsAReplyCorrelatedWithTheRequest) {
  auto put = Pelk({"-oDEV.QUEUE.1", "-rDEV.QUEUE.3", "-az", "-vQ"}, "ping\npong\n");
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  auto requests = Messages("DEV.QUEUE.1");
  ASSERT_EQ(requests.size(), 2u);
  auto echo = Pelk({"-IDEV.QUEUE.1", "-e", "-q", "-vQ"});
  ASSERT_EQ(echo.ExitStatus, 0) << echo.Stderr;
  auto replies = Messages("DEV.QUEUE.3");
  ASSERT_EQ(replies.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(replies[i].MsgType, "2");  // MQMT_REPLY
    EXPECT_EQ(replies[i].CorrelId, requests[i].MsgId);
    EXPECT_NE(replies[i].MsgId, requests[i].MsgId);  // a new one: the request did not ask to pass it
    EXPECT_EQ(replies[i].Data, requests[i].Data);
  }
}

TEST_F(TransferDescriptors, CloseDeleteRemovesAnEmptiedDynamicQueue) {
  Browse("DEV.QUEUE.1");  // the default queue manager comes with the first connection
  ASSERT_EQ(Admin({"mqsc", "QM1", "DEFINE QMODEL(PERM.MODEL) DEFTYPE(PERMDYN)"}).ExitStatus, 0);
  auto made = Probe({"permdyn", "", "PERM.MODEL", "DYN.R8"});
  ASSERT_EQ(made.ExitStatus, 0) << made.Stdout;
  PutLines("DYN.R8", "d1\nd2\n");
  auto got = Pelk({"-IDYN.R8", "-aD", "-v2"});
  EXPECT_EQ(got.ExitStatus, 0) << got.Stderr;
  EXPECT_EQ(got.Stdout, "d1\nd2\n");
  EXPECT_NE(got.Stderr.find("No more messages.\nMQCLOSE on object 'QM1/DYN.R8' returned 0"), std::string::npos)
      << got.Stderr;
  auto gone = Pelk({"-iDYN.R8"});
  EXPECT_NE(gone.Stderr.find("returned 2085"), std::string::npos) << gone.Stderr;

  // A message that arrives while the queue looks empty keeps the get going:
  // the close is refused (2055), the message is got, and the next close
  // deletes the queue.
  made = Probe({"permdyn", "", "PERM.MODEL", "DYN.R8"});
  ASSERT_EQ(made.ExitStatus, 0) << made.Stdout;
  pelktest::ProgramResult late;
  std::thread writer([&] { late = Probe({"putlater", "", "DYN.R8", "late", "3000"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  got = Pelk({"-IDYN.R8", "-aD", "-w1", "-v2"});
  writer.join();
  EXPECT_EQ(late.ExitStatus, 0) << late.Stdout;
  EXPECT_EQ(got.ExitStatus, 0) << got.Stderr;
  EXPECT_EQ(got.Stdout, "late\n");
  EXPECT_NE(got.Stderr.find("MQCLOSE on object 'QM1/DYN.R8' returned 2055"), std::string::npos) << got.Stderr;
  EXPECT_NE(got.Stderr.find("MQCLOSE on object 'QM1/DYN.R8' returned 0"), std::string::npos) << got.Stderr;
  EXPECT_NE(Pelk({"-iDYN.R8"}).Stderr.find("returned 2085"), std::string::npos);
}

TEST_F(TransferDescriptors, CloseDeleteOfABrowsedQueueThatStaysFullEndsTheRun) {
  Browse("DEV.QUEUE.1");
  ASSERT_EQ(Admin({"mqsc", "QM1", "DEFINE QMODEL(PERM.MODEL) DEFTYPE(PERMDYN)"}).ExitStatus, 0);
  ASSERT_EQ(Probe({"permdyn", "", "PERM.MODEL", "DYN.KEPT"}).ExitStatus, 0);
  PutLines("DYN.KEPT", "kept\n");
  // Browsing never empties the queue: the refused delete ends the run, with
  // its reason, instead of browsing and closing again for ever.
  for (std::vector<std::string> more : {std::vector<std::string>{}, {"-L1"}}) {
    std::vector<std::string> args = {"-iDYN.KEPT", "-aD"};
    args.insert(args.end(), more.begin(), more.end());
    auto r = Pelk(args);
    EXPECT_EQ(r.Stdout, "kept\n");
    EXPECT_EQ(Count(r.Stderr, "MQCLOSE on object 'QM1/DYN.KEPT' returned 2055 Queue not empty.\n"), 1) << r.Stderr;
    EXPECT_EQ(r.ExitStatus, MQRC_Q_NOT_EMPTY & 0xFF);
  }
  EXPECT_EQ(Browse("DYN.KEPT"), "kept\n");
}

TEST_F(TransferDescriptors, CloseDeleteAtTheEndOfTypedInput) {
  Browse("DEV.QUEUE.1");
  ASSERT_EQ(Admin({"mqsc", "QM1", "DEFINE QMODEL(PERM.MODEL) DEFTYPE(PERMDYN)"}).ExitStatus, 0);
  ASSERT_EQ(Probe({"permdyn", "", "PERM.MODEL", "DYN.OUT"}).ExitStatus, 0);
  // The lines come from a file, the answers from standard input: 'y' reads
  // on (the file is at its end, so the close is tried again), then the end
  // of the answers ends the run; the message stays.
  pelktest::WriteFile(File("lines.txt"), "stays\n");
  auto full = Pelk({"-oDYN.OUT", "-aD", "-f" + File("lines.txt")}, "y\n");
  EXPECT_EQ(full.Stdout, "Continue ?\nContinue ?\n");
  EXPECT_EQ(Count(full.Stderr, "MQCLOSE on object 'DYN.OUT' returned 2055 Queue not empty.\n"), 2) << full.Stderr;
  EXPECT_EQ(Browse("DYN.OUT"), "stays\n");
  // Emptied, the queue is deleted when the input ends.
  auto drained = Pelk({"-IDYN.OUT", "-vQ"});
  EXPECT_EQ(drained.Stdout, "stays\n");
  auto none = Pelk({"-oDYN.OUT", "-aD", "-v2"}, "");
  EXPECT_EQ(none.ExitStatus, 0) << none.Stderr;
  EXPECT_EQ(none.Stdout, "");
  EXPECT_NE(none.Stderr.find("MQCLOSE on object 'DYN.OUT' returned 0 OK.\n"), std::string::npos) << none.Stderr;
  EXPECT_NE(Pelk({"-iDYN.OUT"}).Stderr.find("returned 2085"), std::string::npos);
}

TEST_F(TransferDescriptors, OpenUnitOfWorkIsCommittedAtItsDeadlineAfterAPut) {
  PutLines("DEV.QUEUE.1", "u1\nu2\n");
  // Each get sleeps 1.1 s first, so the second message is put after the
  // unit of work's 1 s deadline: it is committed right after that put, and
  // the empty queue then finds nothing pending.
  auto r = Pelk({"-IDEV.QUEUE.1", "-oDEV.QUEUE.2", "-p100/1000", "-W1100", "-v2"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  std::size_t secondPut = r.Stderr.find("MQPUT on object", r.Stderr.find("MQPUT on object") + 1);
  std::size_t commit = r.Stderr.find("MQCMIT on qmgr 'QM1' returned 0");
  std::size_t empty = r.Stderr.find("returned 2033");
  ASSERT_NE(secondPut, std::string::npos) << r.Stderr;
  EXPECT_LT(secondPut, commit) << r.Stderr;
  EXPECT_LT(commit, empty) << r.Stderr;
  EXPECT_EQ(Count(r.Stderr, "MQCMIT on qmgr"), 1) << r.Stderr;
  EXPECT_EQ(Count(r.Stderr, "returned 2033"), 1) << r.Stderr;
  EXPECT_EQ(Browse("DEV.QUEUE.2"), "u1\nu2\n");
}

}  // namespace
