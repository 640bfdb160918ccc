// The event handler's lines for each call type and the two reconnection
// status blocks, against a scripted MQSTAT.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mq/connection.h"
#include "mq/event_handler.h"
#include "mq/unsupported_call.h"

namespace {

// What the scripted MQSTAT answers for each type.
struct StatScript {
  MQLONG Reason = MQRC_NONE;         // record's Reason
  std::string ObjectName;            // record's ObjectName
  std::string ObjectString;          // returned into the caller's buffer (type 2)
  MQLONG ObjectStringLength = 0;     // VSLength reported (may exceed the buffer)
  std::string SubName;
  // Lets a test prove that no status was asked for, which the printed text alone would not show.
  int Calls = 0;
};
StatScript gScript;

void ScriptedStat(MQHCONN, MQLONG type, PMQVOID status, PMQLONG cc, PMQLONG rc) {
  ++gScript.Calls;
  auto *sts = static_cast<MQSTS *>(status);
  // This is the outcome stored in the record. The call's own outcome, set at the end, is MQCC_OK
  // whatever the script says.
  sts->CompCode = gScript.Reason ? MQCC_FAILED : MQCC_OK;
  sts->Reason = gScript.Reason;
  sts->ObjectType = MQOT_Q_MGR;
  std::memset(sts->ObjectName, ' ', 48);
  // Copies over the blanks without a terminator, so "QMR" is followed by 45 blanks. A scripted
  // name must not exceed 48 characters.
  std::memcpy(sts->ObjectName, gScript.ObjectName.data(), gScript.ObjectName.size());
  std::memset(sts->ObjectQMgrName, ' ', 48);
  // Only the error type gets the strings and option values; for the other type these fields stay
  // as the caller set them.
  if (type == MQSTAT_TYPE_RECONNECTION_ERROR) {
    auto fill = [](MQCHARV &v, const std::string &s, MQLONG length) {
      // Copies no more than the caller's buffer holds, while the length reported below is not cut.
      // The handler can thus be told of more characters than it received.
      size_t n = std::min<size_t>(s.size(), static_cast<size_t>(v.VSBufSize));
      if (v.VSPtr) std::memcpy(v.VSPtr, s.data(), n);
      v.VSLength = length;
    };
    fill(sts->ObjectString, gScript.ObjectString, gScript.ObjectStringLength);
    fill(sts->SubName, gScript.SubName, static_cast<MQLONG>(gScript.SubName.size()));
    sts->OpenOptions = 8208;
    sts->SubOptions = 2;
  }
  *cc = MQCC_OK;
  *rc = MQRC_NONE;
}

class EventHandler_ : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script is global, so without a fresh one the call count and strings of the previous test
    // would carry over.
    gScript = StatScript{};
    Conn.Api.MQSTAT = ScriptedStat;
    Conn.Handle = 7;
  }
  // Plays the queue manager's part: builds the callback context, calls the handler directly and
  // returns what it wrote to stdout.
  std::string Call(MQLONG callType, MQLONG reason, void *buffer = nullptr) {
    MQCBC cbc = {MQCBC_DEFAULT};
    cbc.CallType = callType;
    cbc.Reason = reason;
    // The handler gets its connection, and with it the scripted MQSTAT, through this pointer.
    cbc.CallbackArea = &Conn;
    testing::internal::CaptureStdout();
    EventHandler(Conn.Handle, nullptr, nullptr, buffer, &cbc);
    return testing::internal::GetCapturedStdout();
  }
  MqConnection Conn;
};

TEST_F(EventHandler_, ControlCallsAndUnknownTypesEachWriteOneLine) {
  struct Case {
    MQLONG CallType;
    const char *Line;
  } cases[] = {
      {MQCBCT_START_CALL, "EH : Start call !!!!\n"},       {MQCBCT_STOP_CALL, "EH : Stop call !!!!\n"},
      {MQCBCT_REGISTER_CALL, "EH : Register call\n"},      {MQCBCT_DEREGISTER_CALL, "EH : Deregister call\n"},
      {MQCBCT_MSG_REMOVED, "Unknown calltype 6\n"},        {42, "Unknown calltype 42\n"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the streamed call type tells which
  // one failed.
  for (const Case &c : cases) EXPECT_EQ(Call(c.CallType, MQRC_NONE), c.Line) << c.CallType;
  EXPECT_EQ(gScript.Calls, 0);
}

TEST_F(EventHandler_, AnEventOutsideReconnectionShowsOnlyItsLine) {
  EXPECT_EQ(Call(MQCBCT_EVENT_CALL, MQRC_CONNECTION_BROKEN), "EH : Event call RC(2009) Connection broken\n");
  EXPECT_EQ(gScript.Calls, 0);
}

TEST_F(EventHandler_, ReconnectingShowsBothStatusRecords) {
  gScript.Reason = MQRC_CONNECTION_BROKEN;
  gScript.ObjectName = "QMR";
  // The event line shows the callback's reason, 2544, while both blocks show the record's, 2009.
  // The second record also holds OpenOptions 8208 and SubOptions 2, but with both strings empty
  // none of those lines is expected.
  EXPECT_EQ(Call(MQCBCT_EVENT_CALL, MQRC_RECONNECTING),
            "EH : Event call RC(2544) Reconnecting\n"
            "  MQSTAT_TYPE_RECONNECTION\n"
            "    CompCode   :2\n"
            "    Reason     :2009 Connection broken\n"
            "    Object Type:5\n"
            "    Object Name:'QMR                                             '\n"
            "    Object Qmgr:'                                                '\n"
            "  MQSTAT_TYPE_RECONNECTION_ERROR\n"
            "    CompCode   :2\n"
            "    Reason     :2009 Connection broken\n"
            "    Object Type:5\n"
            "    Object Name:'QMR                                             '\n"
            "    Object Qmgr:'                                                '\n");
  // One query for each status type.
  EXPECT_EQ(gScript.Calls, 2);
}

TEST_F(EventHandler_, ReturnedStringsAreCutOneShortOfTheirBuffer) {
  gScript.ObjectString = std::string(200, 's');
  // 200 characters exist, 250 are reported and 199 are expected in print. Trusting the reported
  // length would read beyond the buffer.
  gScript.ObjectStringLength = 250;  // longer than what fitted
  gScript.SubName = "SUB1";
  std::string out = Call(MQCBCT_EVENT_CALL, MQRC_RECONNECT_FAILED);
  EXPECT_NE(out.find("    SubName    :'SUB1'\n    SubOptions :2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("    ObjectString:'" + std::string(199, 's') + "'\n    OpenOptions :8208\n"), std::string::npos)
      << out;
  // A run of 200 would mean that the last place in the buffer was not given up.
  EXPECT_EQ(out.find(std::string(200, 's')), std::string::npos);
}

TEST_F(EventHandler_, ALibraryWithoutMqstatShowsTheFailureInEachBlock) {
  // The template names the three leading parameter types; the completion and reason pointers make
  // up the five.
  Conn.Api.MQSTAT = UnsupportedCall5<MQHCONN, MQLONG, PMQVOID>;
  // The call's own codes replace the record's fields, and the failure of the first query does not
  // keep the second from being tried.
  EXPECT_EQ(Call(MQCBCT_EVENT_CALL, MQRC_RECONNECTED),
            "EH : Event call RC(2545) Reconnected\n"
            "  MQSTAT_TYPE_RECONNECTION\n"
            "    MQSTAT CompCode(2) Reason(2298) Function not supported\n"
            "  MQSTAT_TYPE_RECONNECTION_ERROR\n"
            "    MQSTAT CompCode(2) Reason(2298) Function not supported\n");
}

TEST_F(EventHandler_, AMulticastEventShowsItsDetailLine) {
  MQLONG code = 17;
  // The handler receives this as an untyped buffer, so the order matters: two strings, then a
  // pointer to the code rather than the code itself.
  struct {
    const char *First, *Second;
    const MQLONG *Code;
  } detail = {"group", "lost", &code};
  EXPECT_EQ(Call(MQCBCT_MC_EVENT_CALL, MQRC_NONE, &detail), "EH : Event call RC(0) OK\n  group - lost(17)\n");
}

}  // namespace
