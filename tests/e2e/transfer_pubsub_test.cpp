// Publish and subscribe end to end: pelk subscribing and publishing in
// separate processes through the queue manager's server.
#include "transfer_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char **environ;

namespace {

class PubSubE2E : public TransferE2E {
 protected:
  // Starts pelk in the background with its output in two files.
  pid_t Start(const std::vector<std::string> &args) {
    std::vector<std::string> env = {"PELK_QMGR_DIR=" + Dir_.Path()};
    for (char **e = environ; *e; ++e) {
      if (std::strncmp(*e, "PELK_QMGR_DIR=", 14) != 0 && std::strncmp(*e, "PELK_DEFAULT_QMGR=", 18) != 0) {
        env.push_back(*e);
      }
    }
    std::string program = pelktest::BinPath("pelk");
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (auto &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, File("sub.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, File("sub.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }
  // Waits until the background program's error stream holds the text (its
  // report of the call that must have happened first).
  bool WaitForError(const std::string &text) {
    for (int i = 0; i < 600; ++i) {
      if (pelktest::ReadFile(File("sub.err")).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

TEST_F(PubSubE2E, WildcardSubscriberReceivesWhatIsPublishedUnderIt) {
  pid_t sub = Start({"-Ss:Sports/#", "-w5", "-v2"});
  ASSERT_GT(sub, 0);
  bool subscribed = WaitForError("MQSUB on topic string 'Sports/#' returned 0");
  if (!subscribed) kill(sub, SIGKILL);
  ASSERT_TRUE(subscribed) << pelktest::ReadFile(File("sub.err"));
  auto pub = Pelk({"-Ts:Sports/Football"}, "Goal\n");
  EXPECT_EQ(pub.ExitStatus, 0) << pub.Stderr;
  auto other = Pelk({"-Ts:Tennis/Open"}, "Ace\n");
  EXPECT_EQ(other.ExitStatus, 0) << other.Stderr;
  auto deeper = Pelk({"-Ts:Sports/Football/Cup"}, "Final\n");
  EXPECT_EQ(deeper.ExitStatus, 0) << deeper.Stderr;
  EXPECT_EQ(Wait(sub), 0) << pelktest::ReadFile(File("sub.err"));
  std::string got = pelktest::ReadFile(File("sub.out"));
  EXPECT_NE(got.find("Goal"), std::string::npos) << got;
  EXPECT_NE(got.find("Final"), std::string::npos) << got;
  EXPECT_EQ(got.find("Ace"), std::string::npos) << got;
  // The non-durable subscription ended with its connection.
  auto after = Pelk({"-Tws:Sports/Football", "-Vc"}, "Late\n");
  EXPECT_EQ(after.ExitStatus, 4) << after.Stderr;
}

TEST_F(PubSubE2E, PublicationThatNobodyReceivesWarns) {
  auto r = Pelk({"-Tws:Nobody/Listens", "-Vc"}, "hello\n");
  EXPECT_EQ(r.ExitStatus, 4) << r.Stderr;
  EXPECT_NE(r.Stderr.find("Warning: No subscriptions matched.\n"), std::string::npos) << r.Stderr;
  // Without -Tw the same publication is no warning at all.
  r = Pelk({"-Ts:Nobody/Listens", "-Vc"}, "hello\n");
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(r.Stderr.find("Warning"), std::string::npos) << r.Stderr;
}

TEST_F(PubSubE2E, DurableSubscriptionIsCreatedResumedAlteredAndRemoved) {
  auto r = Pelk({"-Sds:News/Local", "-Sn:Keep"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  // A second create of the name is refused, in the create form of the report.
  r = Pelk({"-Sds:News/Local", "-Sn:Keep"});
  EXPECT_EQ(r.ExitStatus, 2432 & 0xFF) << r.Stderr;
  EXPECT_NE(r.Stderr.find("MQSUB on topic string 'News/Local' returned 2432 Subscription already exists.\n"),
            std::string::npos)
      << r.Stderr;
  // The subscription outlives the server: what is published while nobody
  // reads waits on its queue.
  ASSERT_EQ(Admin({"stop", "QM1"}).ExitStatus, 0);
  r = Pelk({"-Tws:News/Local", "-Vc"}, "first\n");
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  r = Pelk({"-Srn:Keep", "-dd2"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("first"), std::string::npos) << r.Stdout;
  EXPECT_NE(r.Stdout.find("Priority     :0"), std::string::npos) << r.Stdout;
  // Altered: its publications now come at priority 7; its level cannot change.
  r = Pelk({"-Sadn:Keep", "-aP:7"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  r = Pelk({"-Sadn:Keep", "-Sl:3"});
  EXPECT_EQ(r.ExitStatus, 2512 & 0xFF) << r.Stderr;
  EXPECT_NE(r.Stderr.find("MQSUB on subscription name 'Keep' returned 2512"), std::string::npos) << r.Stderr;
  r = Pelk({"-Ts:News/Local"}, "second\n");
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  // Resumed and removed at the end of the run (D).
  r = Pelk({"-SrDn:Keep", "-dd2"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("second"), std::string::npos) << r.Stdout;
  EXPECT_NE(r.Stdout.find("Priority     :7"), std::string::npos) << r.Stdout;
  r = Pelk({"-Srn:Keep"});
  EXPECT_EQ(r.ExitStatus, 2428 & 0xFF) << r.Stderr;
  EXPECT_NE(r.Stderr.find("MQSUB on subscription name 'Keep' returned 2428 No subscription.\n"), std::string::npos)
      << r.Stderr;
  r = Pelk({"-Tws:News/Local", "-Vc"}, "nobody\n");
  EXPECT_EQ(r.ExitStatus, 4) << r.Stderr;
}

TEST_F(PubSubE2E, ASubscriptionWithASelectorGetsOnlyWhatItSelects) {
  auto r = Pelk({"-Sds:Sel/Prio", "-Sn:Picky", "-HRoot.MQMD.Priority = 7"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  ASSERT_EQ(Pelk({"-Ts:Sel/Prio", "-aP:1"}, "low\n").ExitStatus, 0);
  ASSERT_EQ(Pelk({"-Ts:Sel/Prio", "-aP:7"}, "high\n").ExitStatus, 0);
  r = Pelk({"-SrDn:Picky"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("high"), std::string::npos) << r.Stdout;
  EXPECT_EQ(r.Stdout.find("low"), std::string::npos) << r.Stdout;
  r = Pelk({"-Ss:Sel/Prio", "-HRoot.MQMD.Priority ="});
  EXPECT_EQ(r.ExitStatus, 2459 & 0xFF) << r.Stderr;
  EXPECT_NE(r.Stderr.find("returned 2459"), std::string::npos) << r.Stderr;
}

TEST_F(PubSubE2E, RetainedPublicationReachesLateSubscribers) {
  auto r = Pelk({"-Trs:Weather/Today"}, "Sunny\n");
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  r = Pelk({"-Ts:Weather/Today"}, "Passing shower\n");  // not retained: replaces nothing
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  r = Pelk({"-Ss:Weather/+"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("Sunny"), std::string::npos) << r.Stdout;
  EXPECT_EQ(r.Stdout.find("shower"), std::string::npos) << r.Stdout;
  // New publications only: the retained one is not sent.
  r = Pelk({"-SNs:Weather/Today"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout.find("Sunny"), std::string::npos) << r.Stdout;
  // A later retained publication replaces the first.
  r = Pelk({"-Trs:Weather/Today"}, "Rain\n");
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  r = Pelk({"-Ss:Weather/Today"});
  EXPECT_NE(r.Stdout.find("Rain"), std::string::npos) << r.Stdout;
  EXPECT_EQ(r.Stdout.find("Sunny"), std::string::npos) << r.Stdout;
  // A persistent retained publication outlives the server; a
  // non-persistent one goes with it, as non-persistent messages do.
  ASSERT_EQ(Pelk({"-Trs:Weather/Kept", "-ap"}, "Stored\n").ExitStatus, 0);
  ASSERT_EQ(Pelk({"-Trs:Weather/Lost"}, "Memory\n").ExitStatus, 0);
  ASSERT_EQ(Admin({"stop", "QM1"}).ExitStatus, 0);
  r = Pelk({"-Ss:Weather/#"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("Stored"), std::string::npos) << r.Stdout;
  EXPECT_EQ(r.Stdout.find("Memory"), std::string::npos) << r.Stdout;
}

TEST_F(PubSubE2E, PublicationsOnRequestComeWithEachRequest) {
  auto r = Pelk({"-Trs:Prices/Gold"}, "1900\n");
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  // Each get is preceded by a request: two turns, the retained price twice.
  r = Pelk({"-SRs:Prices/Gold", "-w1", "-L2"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(Count(r.Stdout, "1900"), 2) << r.Stdout;
  // Nothing retained on this topic: the request fails and is reported.
  r = Pelk({"-SRs:Prices/Silver", "-w1"});
  EXPECT_EQ(r.ExitStatus, 2437 & 0xFF) << r.Stderr;
  EXPECT_NE(r.Stderr.find("MQSUBRQ on topic string 'Prices/Silver' returned 2437 No retained message.\n"),
            std::string::npos)
      << r.Stderr;
}

TEST_F(PubSubE2E, TopicObjectsAndAdministrativeSubscriptionsThroughMqsc) {
  // The first connection creates the default queue manager with its objects.
  ASSERT_EQ(Pelk({"-Ts:Created"}).ExitStatus, 0);
  auto m = Admin({"mqsc", "QM1"},
                 "DEFINE TOPIC(SPORTS) TOPICSTR('Sports') DESCR('All sport')\n"
                 "DEFINE SUB(TOQ1) TOPICOBJ(SPORTS) TOPICSTR('#') DEST(DEV.QUEUE.1) USERDATA('kept')\n");
  ASSERT_EQ(m.ExitStatus, 0) << m.Stderr;
  EXPECT_EQ(m.Stdout, "Topic SPORTS created.\nSubscription TOQ1 created.\n");
  m = Admin({"mqsc", "QM1"},
            "DEFINE TOPIC(SPORTS) TOPICSTR('Sports')\n"
            "ALTER TOPIC(SPORTS) TOPICSTR('Other')\n"
            "DEFINE SUB(TOQ1) TOPICSTR('A') DEST(DEV.QUEUE.1)\n"
            "DEFINE SUB(NOWHERE) TOPICSTR('A') DEST(NO.SUCH.QUEUE)\n");
  EXPECT_NE(m.ExitStatus, 0);
  EXPECT_EQ(m.Stderr,
            "pelkqm: Topic SPORTS already exists.\n"
            "pelkqm: The topic string of Topic SPORTS cannot be changed.\n"
            "pelkqm: Subscription TOQ1 already exists.\n"
            "pelkqm: The destination of Subscription NOWHERE is not a queue that exists.\n");
  // Publishing through the topic object reaches the administrative
  // subscription's queue.
  auto r = Pelk({"-To:SPORTS"}, "through the object\n");
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(Browse("DEV.QUEUE.1").find("through the object"), std::string::npos);
  m = Admin({"mqsc", "QM1"}, "DISPLAY SUB(TOQ1)\nDISPLAY TPSTATUS('Sports')\nDISPLAY TOPIC(SPORTS)\n");
  ASSERT_EQ(m.ExitStatus, 0) << m.Stderr;
  EXPECT_NE(m.Stdout.find("TOPICSTR(Sports/#)"), std::string::npos) << m.Stdout;
  EXPECT_NE(m.Stdout.find("TOPICOBJ(SPORTS)"), std::string::npos) << m.Stdout;
  EXPECT_NE(m.Stdout.find("USERDATA(kept)"), std::string::npos) << m.Stdout;
  EXPECT_NE(m.Stdout.find("SUBTYPE(ADMIN)"), std::string::npos) << m.Stdout;
  EXPECT_NE(m.Stdout.find("Topic status details.\n   TOPICSTR(Sports)                        ADMIN(SPORTS)\n"
                          "   SUBCOUNT(1)                             PUBCOUNT(0)\n   RETAINED(NO)\n"),
            std::string::npos)
      << m.Stdout;
  EXPECT_NE(m.Stdout.find("TOPICSTR(Sports)                        DESCR(All sport)"), std::string::npos) << m.Stdout;
  // Subscribing through the object: the report's topic object forms.
  r = Pelk({"-So:SPORTS", "-Ss:Extra", "-v2"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stderr.find("MQSUB on topic object 'SPORTS' and string 'Extra'\nreturned 0 OK.\n"), std::string::npos)
      << r.Stderr;
  r = Pelk({"-So:NO.SUCH.TOPIC"});
  EXPECT_EQ(r.ExitStatus, 2085 & 0xFF) << r.Stderr;
  EXPECT_NE(r.Stderr.find("MQSUB on topic object 'NO.SUCH.TOPIC' returned 2085 Unknown object name.\n"),
            std::string::npos)
      << r.Stderr;
  // Both outlive the server; then they go.
  ASSERT_EQ(Admin({"stop", "QM1"}).ExitStatus, 0);
  m = Admin({"mqsc", "QM1"}, "DELETE SUB(TOQ1)\nDELETE TOPIC(SPORTS)\nDISPLAY SUB(TOQ1)\n");
  EXPECT_EQ(m.Stdout, "Subscription TOQ1 deleted.\nTopic SPORTS deleted.\n");
  EXPECT_EQ(m.Stderr, "pelkqm: Subscription TOQ1 not found.\n");
  r = Pelk({"-Tws:Sports", "-Vc"}, "nobody now\n");
  EXPECT_EQ(r.ExitStatus, 4) << r.Stderr;
}

}  // namespace
