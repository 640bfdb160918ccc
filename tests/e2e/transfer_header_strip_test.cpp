// -dU as administrators use it: a message taken from a transmission queue
// gets back the descriptor it had before it was sent, a dead-lettered
// message is put back with the Format it had, the list's order decides
// which exposed headers go, and a header that is cut short is left alone.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mq/mqi.h"
#include "transfer_fixture.h"

namespace {

class TransferHeaderStrip : public TransferE2E {
 protected:
  // The bytes as a hex file that -X reads.
  std::string HexFile(const std::string &name, const std::string &bytes) {
    std::string path = File(name);
    std::ofstream out(path);
    static const char kDigits[] = "0123456789ABCDEF";
    for (unsigned char b : bytes) out << kDigits[b >> 4] << kDigits[b & 15];
    return path;
  }
  // Puts the bytes as one message with the Format.
  void PutRaw(const std::string &queue, const char *format, const std::string &bytes) {
    std::string name = std::string(format, 6);
    auto r = Pelk({"-o" + queue, std::string("-aj:") + format, "-X", HexFile(name + ".hex", bytes), "-vQ"});
    ASSERT_EQ(r.ExitStatus, 0) << r.Stdout << r.Stderr;
  }
  template <class Header>
  static std::string Raw(const Header &header) {
    return std::string(reinterpret_cast<const char *>(&header), sizeof header);
  }
  static std::string DeadLetterHeader(const char *format) {
    MQDLH dlh = MQDLH_DEFAULT;
    dlh.Reason = MQRC_UNKNOWN_OBJECT_NAME;
    std::memcpy(dlh.DestQName, "NO.SUCH.QUEUE", 13);
    dlh.Encoding = MQENC_NATIVE;
    dlh.CodedCharSetId = 1208;
    std::memcpy(dlh.Format, format, 8);
    return Raw(dlh);
  }
  static std::string Rfh2Header(const char *format) {
    MQRFH2 rfh = MQRFH2_DEFAULT;
    rfh.StrucLength = MQRFH_STRUC_LENGTH_FIXED_2;
    rfh.Encoding = MQENC_NATIVE;
    rfh.CodedCharSetId = 1208;
    std::memcpy(rfh.Format, format, 8);
    return Raw(rfh);
  }
};

TEST_F(TransferHeaderStrip, TransmissionQueueMessageGetsItsOriginalDescriptorBack) {
  Browse("DEV.QUEUE.1");  // the first connection makes the queue manager
  ASSERT_EQ(Admin({"mqsc", "QM1", "DEFINE QLOCAL(XQ) USAGE(XMITQ)"}).ExitStatus, 0);
  ASSERT_EQ(Admin({"mqsc", "QM1", "DEFINE QREMOTE(RQ) RNAME(TARGET.Q) RQMNAME(QM2) XMITQ(XQ)"}).ExitStatus, 0);
  PutLines("RQ", "to the other side\n");
  // On the transmission queue the message is the queue manager's, behind
  // an MQXQH.
  std::string queued = Browse("XQ", {"-dfl3"});
  EXPECT_NE(queued.find("Transmission Queue Header (XQH)"), std::string::npos) << queued;

  auto moved = Pelk({"-IXQ", "-dU:MQXMIT", "-oDEV.QUEUE.2", "-s", "-dfl3", "-vQ"});
  ASSERT_EQ(moved.ExitStatus, 0) << moved.Stderr;
  // The descriptor that goes with the message is the one it was put with.
  for (const char *line : {"Version      :1\n", "Format       :'MQSTR   ' (String)\n", "PutApplType  :6 (Unix)\n",
                           "PutApplName  :'Dravon Software Pelk        '\n",
                           "Correl. Id   :000000000000000000000000000000000000000000000000\n",
                           "[   17 bytes] Message Content\n", "to the other side\n"}) {
    EXPECT_NE(moved.Stdout.find(line), std::string::npos) << line << moved.Stdout;
  }
  EXPECT_EQ(moved.Stdout.find("XQH"), std::string::npos) << moved.Stdout;
  // What arrived is the application's message alone, as a string.
  std::string arrived = Browse("DEV.QUEUE.2", {"-df"});
  EXPECT_NE(arrived.find("[   17 bytes] Message Content\nto the other side\n"), std::string::npos) << arrived;
  EXPECT_EQ(Browse("XQ", {"-df"}).find("Message Content"), std::string::npos);
}

TEST_F(TransferHeaderStrip, DeadLetteredMessageIsPutBackWhole) {
  std::string body(3000, ' ');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  PutRaw("DEV.DEAD.LETTER.QUEUE", "MQDEAD", DeadLetterHeader(MQFMT_STRING) + body);
  auto moved = Pelk({"-IDEV.DEAD.LETTER.QUEUE", "-dU:MQDEAD", "-oDEV.QUEUE.1", "-vQ"});
  ASSERT_EQ(moved.ExitStatus, 0) << moved.Stderr;
  // Shown as it was put before it was dead-lettered: a string of 3000
  // bytes, in lines of the display width; nothing of the header.
  std::string arrived = Browse("DEV.QUEUE.1", {"-df", "-dw:120"});
  EXPECT_NE(arrived.find("[ 3000 bytes] Message Content\n" + body.substr(0, 26)), std::string::npos) << arrived;
  std::string joined;
  for (char c : arrived.substr(arrived.find("Message Content\n") + 16)) {
    if (c != '\n') joined += c;
  }
  EXPECT_EQ(joined.substr(0, body.size()), body);
  EXPECT_EQ(arrived.find("MQDLH"), std::string::npos) << arrived;
  EXPECT_EQ(Browse("DEV.DEAD.LETTER.QUEUE", {"-df"}).find("Message Content"), std::string::npos);
}

TEST_F(TransferHeaderStrip, ListOrderDecidesWhichExposedHeadersGo) {
  PutRaw("DEV.DEAD.LETTER.QUEUE", "MQDEAD", DeadLetterHeader(MQFMT_RF_HEADER_2) + Rfh2Header(MQFMT_STRING) + "inner");
  struct Case {
    const char *List;
    bool Rfh2Shown;
  } cases[] = {
      {"-dU:MQDEAD,MQHRF2", false},
      {"-dU:MQHRF2,MQDEAD", true},  // the MQRFH2 item was tried before the MQRFH2 was exposed
      {"-dU:MQH*", false},          // the MQDLH is not an MQH... header: nothing goes
  };
  for (const Case &c : cases) {
    std::string shown = Browse("DEV.DEAD.LETTER.QUEUE", {c.List, "-df3"});
    bool deadLetterShown = std::string(c.List) == "-dU:MQH*";
    EXPECT_EQ(shown.find("Dead Letter Queue Header (MQDLH)") != std::string::npos, deadLetterShown) << c.List << shown;
    EXPECT_EQ(shown.find("(MQRFH2)") != std::string::npos, c.Rfh2Shown || deadLetterShown)
        << c.List << shown;
    EXPECT_NE(shown.find("inner"), std::string::npos) << c.List << shown;
  }
}

TEST_F(TransferHeaderStrip, HeaderCutShortIsLeftAsItStands) {
  // 100 bytes that claim to be a dead-letter header of 172.
  PutRaw("DEV.DEAD.LETTER.QUEUE", "MQDEAD", DeadLetterHeader(MQFMT_STRING).substr(0, 100));
  auto moved = Pelk({"-IDEV.DEAD.LETTER.QUEUE", "-dU:MQDEAD", "-oDEV.QUEUE.3", "-vQ"});
  ASSERT_EQ(moved.ExitStatus, 0) << moved.Stderr;
  std::string arrived = Browse("DEV.QUEUE.3", {"-s", "-dfl"});
  EXPECT_NE(arrived.find("[  100 bytes]"), std::string::npos) << arrived;
}

}  // namespace
