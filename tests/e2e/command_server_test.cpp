// The queue manager's command server and events as MQ tools see them: PCF
// commands put by a C program and by pelk, answered on the reply queue and
// shown by pelk's PCF display; events of real puts and of commands on the
// event queues.
#include "qmgr_e2e.h"

#include "mq/mqi.h"

#include <cstdint>
#include <fstream>

namespace {

class CommandServer : public qme2e::QmgrE2E {
 protected:
  pelktest::ProgramResult Pelk(const std::vector<std::string> &args) {
    pelktest::ProgramRun r;
    r.Args = {"pelk"};
    r.Args.insert(r.Args.end(), args.begin(), args.end());
    r.Env = {{"PELK_QMGR_DIR", Dir.Path()}};
    r.Unset = {"PELK_DEFAULT_QMGR", "MQ_CONNECT_TYPE", "MQM_DLL_PATH", "MQIC_DLL_PATH", "MQ_INSTALLATION_PATH"};
    r.TimeoutSeconds = 60;
    return pelktest::RunProgram(r);
  }
  // The first message of a queue, got (waiting up to 10 s for it) and shown
  // formatted.
  std::string Take(const std::string &qm, const std::string &queue) {
    auto r = Pelk({"-m" + qm, "-I" + queue, "-df3", "-L1", "-w10", "-vQ"});
    EXPECT_EQ(r.ExitStatus, 0) << r.Stdout << r.Stderr;
    return r.Stdout;
  }
};

// Little-endian PCF built by hand, as a hex file for pelk -X.
struct Hex {
  std::string Text;
  void Long(int32_t v) {
    static const char *digits = "0123456789ABCDEF";
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
      unsigned b = (u >> (8 * i)) & 0xff;
      Text += digits[b >> 4];
      Text += digits[b & 15];
    }
    Text += ' ';
  }
  void Chars(const std::string &s) {
    static const char *digits = "0123456789ABCDEF";
    for (unsigned char ch : s) {
      Text += digits[ch >> 4];
      Text += digits[ch & 15];
    }
    Text += '\n';
  }
};

TEST_F(CommandServer, ACProgramInquiresQueuesAndGetsIbmsResponses) {
  Setup("QMPCF", "DEFINE QLOCAL(APP.A) MAXDEPTH(7)\nDEFINE QLOCAL(APP.B)\n");
  ASSERT_EQ(Worker({"put", "QMPCF", "APP.A", "2", "m"}).ExitStatus, 0);
  auto r = Run({"sample_pcf", "QMPCF", "APP.*"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stdout << r.Stderr;
  EXPECT_EQ(r.Stdout,
            "Response Command 13 CompCode 0 Reason 0 Control 0 Seq 1\n"
            "  2016 = 'APP.A'\n"
            "  20 = 1\n"
            "  15 = 7\n"
            "  3 = 2\n"
            "Response Command 13 CompCode 0 Reason 0 Control 1 Seq 2\n"
            "  2016 = 'APP.B'\n"
            "  20 = 1\n"
            "  15 = 5000\n"
            "  3 = 0\n"
            // Without its queue name: the parameter that is missing.
            "Response Command 13 CompCode 2 Reason 3019 Control 1 Seq 1\n"
            "  1012 = 2016\n");
}

TEST_F(CommandServer, PelkPutsAPcfCommandAndShowsTheResponse) {
  Setup("QMPCF", "DEFINE QLOCAL(APP.A) DESCR('first')\nDEFINE QLOCAL(APP.B) DESCR('second')\n"
                 "DEFINE QLOCAL(REPLY.Q)\n");
  // Inquire Queue APP.* for the description only.
  Hex h;
  h.Long(MQCFT_COMMAND), h.Long(36), h.Long(1), h.Long(MQCMD_INQUIRE_Q), h.Long(1), h.Long(MQCFC_LAST), h.Long(0),
      h.Long(0), h.Long(2);
  h.Long(MQCFT_STRING), h.Long(20 + 8), h.Long(MQCA_Q_NAME), h.Long(0), h.Long(8), h.Chars("APP.*   ");
  h.Long(MQCFT_INTEGER_LIST), h.Long(16 + 4), h.Long(MQIACF_Q_ATTRS), h.Long(1), h.Long(MQCA_Q_DESC);
  std::string file = Dir.File("inquire.hex");
  std::ofstream(file) << h.Text;
  // -r+ waits for the reply: the first response; the second stays.
  auto put = Pelk({"-mQMPCF", "-oSYSTEM.ADMIN.COMMAND.QUEUE", "-X" + file, "-aj:MQADMIN", "-r+REPLY.Q", "-w10", "-vQ"});
  ASSERT_EQ(put.ExitStatus, 0) << put.Stdout << put.Stderr;
  std::string shown = Take("QMPCF", "REPLY.Q");
  for (const char *line : {"Command      :13 (Inquire queue)", "Sequence No. :2", "Control      :1", "Parm Count   :3",
                           "Parameter Id :2016 (Queue name)", "'APP.B ", "Parameter Id :2013 (Queue description)",
                           "'second "}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << " in\n" << shown;
  }
  // The topic objects are read from the store's database by the server.
  auto topics = Qm({"mqsc", "QMPCF", "DISPLAY TOPIC(*)"});
  EXPECT_EQ(topics.Stdout, "Topic details.\n"
                           "   TOPIC(SYSTEM.BASE.TOPIC)                TYPE(LOCAL)\n"
                           "   TOPICSTR()                              DESCR(Base topic)\n")
      << topics.Stderr;
}

TEST_F(CommandServer, AQueueFullEventComesFromARealPut) {
  Setup("QMEV", "ALTER QMGR PERFMEV(ENABLED)\nDEFINE QLOCAL(SMALL.Q) MAXDEPTH(2)\n");
  auto put = Worker({"put", "QMEV", "SMALL.Q", "3", "m"});
  EXPECT_EQ(put.Stdout, "MQPUT 3 failed 2053\n");
  std::string shown = Take("QMEV", "SYSTEM.ADMIN.PERFM.EVENT");
  for (const char *line : {"Type         :7 (Event)", "Command      :45 (Perfm event)", "Reason       :2053 (Queue full)",
                           "Parameter Id :2002 (Base object name)", "'SMALL.Q ", "Parameter Id :36 (High queue depth)\n"
                           "Value        :2 "}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << " in\n" << shown;
  }
}

TEST_F(CommandServer, ChangingAQueueRaisesABeforeAndAfterConfigEvent) {
  Setup("QMEV", "ALTER QMGR CONFIGEV(ENABLED)\nDEFINE QLOCAL(CFG.Q) MAXDEPTH(10)\n");
  // The server runs: pelkqm's commands go through its command server.
  ASSERT_EQ(Worker({"put", "QMEV", "CFG.Q", "1", "m"}).ExitStatus, 0);
  auto alter = Qm({"mqsc", "QMEV", "ALTER QLOCAL(CFG.Q) MAXDEPTH(20)"});
  ASSERT_EQ(alter.ExitStatus, 0) << alter.Stderr;
  std::string before = Take("QMEV", "SYSTEM.ADMIN.CONFIG.EVENT");
  std::string after = Take("QMEV", "SYSTEM.ADMIN.CONFIG.EVENT");
  for (const std::string *s : {&before, &after}) {
    EXPECT_NE(s->find("Reason       :2368"), std::string::npos) << *s;
    EXPECT_NE(s->find("'CFG.Q "), std::string::npos) << *s;
  }
  EXPECT_NE(before.find("Control      :0"), std::string::npos) << before;
  EXPECT_NE(before.find("Value        :10 "), std::string::npos) << before;
  EXPECT_NE(after.find("Control      :1"), std::string::npos) << after;
  EXPECT_NE(after.find("Value        :20 "), std::string::npos) << after;
}

}  // namespace
