// Report messages as an application sees them across processes: pelk puts
// asking for reports, another pelk takes the message, and the reports wait
// on the reply-to queue with the original's MsgId as their CorrelId.
#include <chrono>
#include <string>
#include <thread>

#include "transfer_fixture.h"

namespace {

class QmgrReports : public TransferE2E {
 protected:
  // The hex of the first line with this label in a -dd2 display.
  static std::string Field(const std::string &display, const std::string &label, size_t nth = 0) {
    size_t at = 0;
    for (size_t i = 0; i <= nth; ++i) {
      at = display.find(label, i ? at + 1 : 0);
      if (at == std::string::npos) return "";
    }
    size_t start = at + label.size();
    return display.substr(start, display.find('\n', start) - start);
  }
};

TEST_F(QmgrReports, ArrivalAndDeliveryAreConfirmedWithTheOriginalMsgIdAsCorrelId) {
  auto put = Pelk({"-oDEV.QUEUE.1", "-rDEV.QUEUE.2", "-nca,cd", "-vQ"}, "order 66\n");
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  std::string original = Field(Browse("DEV.QUEUE.1", {"-dd2"}), "Message Id   :");
  ASSERT_EQ(original.size(), 48u) << original;
  // Arrival is confirmed at once, delivery only once the message is taken.
  std::string before = Browse("DEV.QUEUE.2", {"-dd2"});
  EXPECT_EQ(Count(before, "Message Type :4 (Report)"), 1) << before;
  EXPECT_NE(before.find("Feedback     :259 (Confirm on Arrival)"), std::string::npos) << before;
  auto got = Pelk({"-IDEV.QUEUE.1", "-vQ"});
  ASSERT_EQ(got.ExitStatus, 0) << got.Stderr;
  ASSERT_NE(got.Stdout.find("order 66"), std::string::npos) << got.Stdout;
  std::string reports = Browse("DEV.QUEUE.2", {"-dd2"});
  EXPECT_EQ(Count(reports, "Message Type :4 (Report)"), 2) << reports;
  EXPECT_NE(reports.find("Feedback     :260 (Confirm on Delivery)"), std::string::npos) << reports;
  EXPECT_EQ(Field(reports, "Correl. Id   :", 0), original);
  EXPECT_EQ(Field(reports, "Correl. Id   :", 1), original);
  EXPECT_NE(Field(reports, "Message Id   :", 0), original);
  EXPECT_EQ(Count(reports, "ReplyToQMgr  :'QM1 "), 2) << reports;
}

TEST_F(QmgrReports, ExpiredMessageComesBackAsAnExpirationReportWithItsData) {
  // The MsgId is named, so the test need not see the message before it expires.
  auto put = Pelk({"-oDEV.QUEUE.1", "-rDEV.QUEUE.3", "-nxfd", "-ay:1", "-gpm:EXPIRY.TEST", "-vQ"}, "too late\n");
  ASSERT_EQ(put.ExitStatus, 0) << put.Stderr;
  const std::string original = "4558504952592E5445535420202020202020202020202020";  // "EXPIRY.TEST", blank-padded
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto got = Pelk({"-IDEV.QUEUE.1", "-vQ"});
  EXPECT_EQ(got.Stdout.find("too late"), std::string::npos) << got.Stdout;
  std::string reports = Browse("DEV.QUEUE.3", {"-dd2", "-df"});
  EXPECT_EQ(Count(reports, "Feedback     :258 (Message expired)"), 1) << reports;
  EXPECT_EQ(Field(reports, "Correl. Id   :"), original);
  EXPECT_NE(reports.find("too late"), std::string::npos) << reports;
}

}  // namespace
