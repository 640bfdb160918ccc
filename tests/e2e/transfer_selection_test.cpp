// pelk -H against the embedded queue manager: the selection string of the
// input queue's open selects by a property of the message's MQRFH2 and by a
// field of its descriptor; a selector that does not parse fails the open.
#include "transfer_fixture.h"

namespace {

std::string Le(int32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return out;
}

// An MQRFH2 with one usr folder holding Color, then the text.
std::string WithColor(const std::string &color, const std::string &text) {
  std::string folder = "<usr><Color>" + color + "</Color></usr>";
  folder.resize((folder.size() + 3) / 4 * 4, ' ');
  return "RFH " + Le(2) + Le(36 + 4 + static_cast<int32_t>(folder.size())) + Le(546) + Le(1208) + "MQSTR   " + Le(0) +
         Le(1208) + Le(static_cast<int32_t>(folder.size())) + folder + text;
}

class Selection : public TransferE2E {
 protected:
  void PutFile(const std::string &name, const std::string &data, const std::string &priority, bool rfh) {
    pelktest::WriteFile(File(name), data);
    std::vector<std::string> args = {"-oDEV.QUEUE.1", "-F" + File(name), "-aP:" + priority, "-vQ"};
    if (rfh) args.push_back("-aj:MQHRF2");
    auto r = Pelk(args);
    ASSERT_EQ(r.ExitStatus, 0) << r.Stderr;
  }
};

TEST_F(Selection, SelectsByPropertyAndByPriority) {
  PutFile("red", WithColor("red", "red body"), "1", true);
  PutFile("blue", WithColor("blue", "blue body"), "5", true);
  PutFile("plain", "plain body", "5", false);
  auto red = Pelk({"-IDEV.QUEUE.1", "-HColor = 'red'", "-vQ"});
  EXPECT_EQ(red.ExitStatus, 0) << red.Stderr;
  EXPECT_NE(red.Stdout.find("red body"), std::string::npos) << red.Stdout;
  EXPECT_EQ(red.Stdout.find("blue body"), std::string::npos) << red.Stdout;
  EXPECT_EQ(red.Stdout.find("plain body"), std::string::npos) << red.Stdout;
  auto five = Pelk({"-IDEV.QUEUE.1", "-HRoot.MQMD.Priority = 5 AND Color IS NULL", "-vQ"});
  EXPECT_EQ(five.ExitStatus, 0) << five.Stderr;
  EXPECT_EQ(five.Stdout, "plain body\n");
  auto rest = Pelk({"-IDEV.QUEUE.1", "-HJMSPriority >= 5", "-vQ"});
  EXPECT_NE(rest.Stdout.find("blue body"), std::string::npos) << rest.Stdout;
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "");
}

TEST_F(Selection, ASelectorThatDoesNotParseFailsTheOpen) {
  PutFile("plain", "plain body", "5", false);
  auto r = Pelk({"-IDEV.QUEUE.1", "-HRoot.MQMD.Priority = ", "-vQ"});
  EXPECT_EQ(r.ExitStatus, 2459 & 0xFF);
  EXPECT_NE(r.Stderr.find("MQOPEN on object 'QM1/DEV.QUEUE.1' returned 2459 Selector syntax error."),
            std::string::npos)
      << r.Stderr;
  EXPECT_EQ(Browse("DEV.QUEUE.1"), "plain body\n");
}

}  // namespace
