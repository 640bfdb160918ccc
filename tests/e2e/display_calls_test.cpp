// The MQI structures shown around real calls on the embedded queue manager
// (-dd, -dG, -do, -dD -dP), and PCF and summary displays of messages that
// went through it.
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>

#include "transfer_fixture.h"

namespace {

class DisplayCalls : public TransferE2E {
 protected:
  // The lines of a text.
  static std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The labels of the field lines between a heading and the next title or
  // separator line.
  static std::vector<std::string> LabelsAfter(const std::string &text, const std::string &heading) {
    std::vector<std::string> labels;
    std::vector<std::string> lines = Lines(text);
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != heading) ++i;
    for (++i; i < lines.size(); ++i) {
      const std::string &l = lines[i];
      if (l.rfind("-----", 0) == 0 || l.rfind("===", 0) == 0 || l.rfind("[", 0) == 0) break;
      std::size_t colon = l.find(':');
      if (l.rfind("   ", 0) == 0 || colon == std::string::npos) continue;  // value continuations, member lines
      std::string label = l.substr(0, colon);
      while (!label.empty() && label.back() == ' ') label.pop_back();
      labels.push_back(label);
    }
    return labels;
  }
  // Writes `bytes` as a hex file of upper-case digit pairs.
  std::string HexFile(const std::string &name, const std::string &bytes) {
    std::string path = File(name);
    std::ofstream out(path);
    static const char kDigits[] = "0123456789ABCDEF";
    for (unsigned char b : bytes) out << kDigits[b >> 4] << kDigits[b & 15];
    out << "\n";
    return path;
  }
};

// Little-endian integers and blank-padded texts of a PCF message.
struct PcfBytes {
  std::string Bytes;
  PcfBytes &Int(std::int32_t v) {
    for (int i = 0; i < 4; ++i) Bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  PcfBytes &Text(const std::string &text, std::size_t length) {
    std::string padded = text;
    padded.resize(length, ' ');
    Bytes += padded;
    return *this;
  }
};

// A queue-full performance event of IBM's layout: an MQCFH of Type
// MQCFT_EVENT, Command MQCMD_PERFM_EVENT, Reason MQRC_Q_FULL, then the
// queue manager and queue names (MQCFST) and four counters (MQCFIN).
std::string QueueFullEvent() {
  PcfBytes p;
  p.Int(7).Int(36).Int(1).Int(45).Int(1).Int(1).Int(2).Int(2053).Int(6);
  p.Int(4).Int(68).Int(2015).Int(819).Int(48).Text("QM1", 48);
  p.Int(4).Int(68).Int(2016).Int(819).Int(48).Text("DEV.QUEUE.1", 48);
  p.Int(3).Int(16).Int(35).Int(3600);
  p.Int(3).Int(16).Int(36).Int(5000);
  p.Int(3).Int(16).Int(37).Int(5000);
  p.Int(3).Int(16).Int(38).Int(0);
  return p.Bytes;
}

TEST_F(DisplayCalls, DescriptorAfterEachGetAtItsDetailLevel) {
  PutLines("DEV.QUEUE.1", "one\ntwo\n");
  // Version 2 descriptors: 364 bytes, the group fields at level 2.
  auto r = Pelk({"-iDEV.QUEUE.1", "-dd2", "-#m2"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  // After each of the two gets with a message, behind its separator; the
  // get that finds none shows nothing.
  EXPECT_EQ(Count(r.Stdout, "=\n----- MQMD after MQGET -----\n[  364 bytes] Message Descriptor (MQMD)\n"), 2)
      << r.Stdout;
  EXPECT_EQ(Count(r.Stdout, "MQMD before"), 0);
  EXPECT_EQ(Count(r.Stdout, "End of structure"), 0);
  std::vector<std::string> expected = {"Version",     "Report",      "Message Type", "Expiry",     "Feedback",
                                       "MQEncoding",  "CCSID",       "Format",       "Priority",   "Persistence",
                                       "Message Id",  "Correl. Id",  "ReplyToQ",     "ReplyToQMgr", "UserId",
                                       "Group Id",    "Msg Seq No.", "Offset",       "MsgFlags"};
  EXPECT_EQ(LabelsAfter(r.Stdout, "[  364 bytes] Message Descriptor (MQMD)"), expected) << r.Stdout;
  EXPECT_NE(r.Stdout.find("Format       :'MQSTR   ' (String)"), std::string::npos);
  // Level 3 adds the context; the got message follows its descriptor.
  r = Pelk({"-iDEV.QUEUE.1", "-dd3"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("PutApplName  :'Dravon Software Pelk        '"), std::string::npos) << r.Stdout;
  std::size_t title = r.Stdout.find("----- MQMD after MQGET -----");
  std::size_t body = r.Stdout.find("\none\n");
  EXPECT_LT(title, body);
}

TEST_F(DisplayCalls, DescriptorAfterAGetNotesWhatTheFormatRulesOverride) {
  PutLines("DEV.QUEUE.1", "one\n");
  std::string rules = File("rules.fmt");
  std::ofstream(rules) << "format MQSTR\n{\n  override { Format = MYFMT CodedCharSetId = 500 Encoding = 785 }\n}\n";
  auto r = Pelk({"-iDEV.QUEUE.1", "-dd2"}, "", {{"DRAVON_USERFORMAT_FILE", rules}});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  for (const char *line : {"MQEncoding   :0x'222' (Reversed)        Override(0x'311')",
                           "CCSID        :1208 (UTF-8)              Override(500)",
                           "Format       :'MQSTR   ' (String)       Override('MYFMT   ')"}) {
    EXPECT_NE(r.Stdout.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.Stdout;
  }
  // Without rules the descriptor has no notes.
  r = Pelk({"-iDEV.QUEUE.1", "-dd2"});
  EXPECT_EQ(r.Stdout.find("Override("), std::string::npos) << r.Stdout;
}

TEST_F(DisplayCalls, TitleLinesFollowTheStatisticsStream) {
  PutLines("DEV.QUEUE.1", "one\n");
  struct Case {
    const char *Verbose;
    bool TitleOnStdout, TitleOnStderr;
  } cases[] = {{"-vQ", true, false}, {"-vE", false, true}, {"-vN", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Verbose);
    auto r = Pelk({"-iDEV.QUEUE.1", "-dd", c.Verbose});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout.find("----- MQMD after MQGET -----") != std::string::npos, c.TitleOnStdout);
    EXPECT_EQ(r.Stderr.find("----- MQMD after MQGET -----") != std::string::npos, c.TitleOnStderr);
    // The structure lines stay on the display stream.
    EXPECT_EQ(Count(r.Stdout, "[  324 bytes] Message Descriptor (MQMD)\n"), 1) << r.Stdout;
  }
}

TEST_F(DisplayCalls, GetOptionsOfVersionOneBeforeEachGet) {
  PutLines("DEV.QUEUE.1", "one\n");
  auto r = Pelk({"-iDEV.QUEUE.1", "-dG3", "-#g1"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(Count(r.Stdout, "----- MQGMO before MQGET -----\n[   72 bytes] Get Options (MQGMO)\n"), 2) << r.Stdout;
  EXPECT_EQ(Count(r.Stdout, "after MQGET"), 0);
  // The browse options named flag by flag; nothing of later versions.
  EXPECT_NE(r.Stdout.find("              00000010 Browse first"), std::string::npos) << r.Stdout;
  EXPECT_NE(r.Stdout.find("              00000020 Browse next"), std::string::npos);
  EXPECT_EQ(r.Stdout.find("Match Options"), std::string::npos);
  EXPECT_EQ(r.Stdout.find("Remaining Bytes"), std::string::npos);
}

TEST_F(DisplayCalls, ObjectDescriptorShowsItsStringsFromMemory) {
  PutLines("DEV.QUEUE.1", "one\n");
  auto r = Pelk({"-iDEV.QUEUE.1", "-HColour = 'red'", "-do2"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  EXPECT_EQ(Count(r.Stdout, "----- MQOD after MQOPEN -----\n[  424 bytes] Object Descriptor (MQOD)\n"), 1)
      << r.Stdout;
  // The selection string through its pointer, with its members at level 2;
  // the unset object string as NULL.
  std::regex selection("Selection Str:\n   VSPtr     :0x[0-9a-f]+\n   VSLength  :14\n   Value     :'Colour = 'red''\n");
  EXPECT_TRUE(std::regex_search(r.Stdout, selection)) << r.Stdout;
  EXPECT_NE(r.Stdout.find("Object String:NULL\n   VSPtr     :(nil)\n   VSLength  :0\n"), std::string::npos);
  EXPECT_NE(r.Stdout.find("Object Name  :'DEV.QUEUE.1 "), std::string::npos);
  // Connecting opens the queue manager object: that is not the transfer's.
  EXPECT_EQ(Count(r.Stdout, "MQOD after MQOPEN"), 1);
}

TEST_F(DisplayCalls, PutShowsDescriptorAndOptionsBeforeAndAfter) {
  auto r = Pelk({"-oDEV.QUEUE.1", "-ax", "-dDPp"}, "hello\n");
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  std::vector<std::string> titles;
  for (const std::string &l : Lines(r.Stdout))
    if (l.rfind("----- ", 0) == 0) titles.push_back(l);
  // No O letter: the MQOPEN shows nothing.
  std::vector<std::string> expected = {"----- MQPMO before MQPUT -----", "----- MQMD before MQPUT -----",
                                       "----- MQPMO after MQPUT -----"};
  EXPECT_EQ(titles, expected) << r.Stdout;
  // After the put the queue manager's resolved names are in the MQPMO.
  std::size_t after = r.Stdout.find("----- MQPMO after MQPUT -----");
  ASSERT_NE(after, std::string::npos);
  EXPECT_NE(r.Stdout.find("Resolved Q   :'DEV.QUEUE.1 ", after), std::string::npos) << r.Stdout;
}

TEST_F(DisplayCalls, EventMessageNamedParameterByParameter) {
  std::string hex = HexFile("event.hex", QueueFullEvent());
  auto put = Pelk({"-oDEV.QUEUE.2", "-aj:MQEVENT", "-X" + hex, "-vQ"});
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  auto r = Pelk({"-iDEV.QUEUE.2", "-df3", "-dw:100", "-vQ"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  for (const char *line : {"[  236 bytes] Event Header (MQCFH)", "Command      :45 (Perfm event)",
                           "Reason       :2053 (Queue full)", "Parameter Id :2015 (Queue manager name)",
                           "Parameter Id :2016 (Queue name)", "Parameter Id :35 (Time since reset)",
                           "Value        :3600 [0x'E10']", "Parameter Id :36 (High queue depth)",
                           "Parameter Id :37 (Message enq count)", "Parameter Id :38 (Message deq count)"}) {
    EXPECT_NE(r.Stdout.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.Stdout;
  }
  EXPECT_NE(r.Stdout.find(std::string(64, '-') + " End of Command (Perfm event) --\n"), std::string::npos)
      << r.Stdout;
}

TEST_F(DisplayCalls, SummaryGivesOneLinePerMessageWithinTheWidth) {
  std::string hex = HexFile("event.hex", QueueFullEvent());
  ASSERT_EQ(Pelk({"-oDEV.QUEUE.1", "-aj:MQEVENT", "-X" + hex, "-vQ"}).ExitStatus, 0);
  PutLines("DEV.QUEUE.1", "short\n" + std::string(300, 'x') + "\n");
  auto r = Pelk({"-iDEV.QUEUE.1", "-dy", "-dw:60", "-vQ"});
  ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  std::vector<std::string> lines = Lines(r.Stdout);
  ASSERT_EQ(lines.size(), 3u) << r.Stdout;
  for (const std::string &l : lines) EXPECT_LE(l.size(), 60u) << l;
  // The event's parameters run past the width: cut, with "..." at its end.
  EXPECT_EQ(lines[0], "  1.[ 236 bytes] Perfm event - Reason(Queue full) Queue m...");
  EXPECT_EQ(lines[1], "  2.[   5 bytes] 'short'");
  EXPECT_EQ(lines[2], "  3.[ 300 bytes] '" + std::string(38, 'x') + "...'");
}

}  // namespace
