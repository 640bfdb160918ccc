// The call report line, reason descriptions and the pause points.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mq/call_report.h"

namespace {

// A temporary file read back as text.
class TempStream {
 public:
  TempStream() : File(std::tmpfile()) {}
  ~TempStream() {
    if (File) std::fclose(File);
  }
  // A copy would hold the same file pointer, and the two destructors would close it twice.
  TempStream(const TempStream &) = delete;
  TempStream &operator=(const TempStream &) = delete;

  // The flush and rewind come first because the code under test has just written to the same
  // stream, and C requires a repositioning between writing and reading.
  std::string Contents() {
    std::fflush(File);
    std::rewind(File);
    std::string text;
    for (int c = std::fgetc(File); c != EOF; c = std::fgetc(File)) text += static_cast<char>(c);
    return text;
  }

  std::FILE *File;  // the open temporary file
};

// Feedback codes such as 259 are described as well as reasons. An unknown or negative number gives
// an empty text, which the callers below rely on to leave the description out.
TEST(ReasonDescription, ReasonSliceThenFeedback) {
  struct Case {
    std::int32_t Reason;
    const char *Description;
  } cases[] = {
      {0, "OK"},
      {2085, "Unknown object name"},
      {2033, "No message available"},
      {2298, "Function not supported"},
      {259, "Confirm on Arrival"},
      {265, "Appl can not be started"},
      {3008, "Command failed"},
      {9999, ""},
      {-1, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ReasonDescription(c.Reason), c.Description) << c.Reason;
  }
}

// The number appears only when there is no description, so 9999 gives "Reason(9999)" and 2033
// gives the text alone.
TEST(ReasonText, DescriptionOrNumber) {
  EXPECT_EQ(ReasonText(2033), "Reason(No message available)");
  EXPECT_EQ(ReasonText(0), "Reason(OK)");
  EXPECT_EQ(ReasonText(9999), "Reason(9999)");
  EXPECT_EQ(ReasonText(-5), "Reason(-5)");
}

TEST(FormatMqCallReport, Lines) {
  const std::string name48(48, 'N');
  // This is 48 + 4 = 52 characters long, just enough to go past the 48 that are shown; "TAIL" must
  // not appear in the line.
  const std::string name60 = std::string(48, 'N') + "TAIL";
  // Padded with blanks to 48 characters, the full width of an MQ name field: 3 + 45.
  const std::string padded = "QM1" + std::string(45, ' ');
  struct Case {
    const char *Label;
    const char *Call;
    const char *QueueManager;
    const char *Object;
    std::int32_t Reason;
    std::string Line;
  } cases[] = {
      {"failing open", "MQOPEN", "QM1", "Q1", 2085,
       "MQOPEN on object 'QM1/Q1' returned 2085 Unknown object name.\n"},
      {"connect", "MQCONNX", "QM1", nullptr, 0, "MQCONNX on qmgr 'QM1' returned 0 OK.\n"},
      {"no names", "MQCRTMH", nullptr, nullptr, 0, "MQCRTMH returned 0 OK.\n"},
      {"48 characters shown whole", "MQOPEN", nullptr, name48.c_str(), 0,
       "MQOPEN on object '" + name48 + "' returned 0 OK.\n"},
      {"49th character never shown", "MQOPEN", nullptr, name60.c_str(), 0,
       "MQOPEN on object '" + name48 + "' returned 0 OK.\n"},
      {"padded queue manager", "MQCONN", padded.c_str(), nullptr, 0,
       "MQCONN on qmgr 'QM1' returned 0 OK.\n"},
      {"padded queue manager with object", "MQOPEN", padded.c_str(), "Q1   ", 0,
       "MQOPEN on object 'QM1/Q1' returned 0 OK.\n"},
      {"empty queue manager", "MQOPEN", "", "Q1", 2085,
       "MQOPEN on object 'Q1' returned 2085 Unknown object name.\n"},
      {"name starting with a blank is absent", "MQOPEN", "QM1", " Q1", 0,
       "MQOPEN on qmgr 'QM1' returned 0 OK.\n"},
      {"name cut at the first blank", "MQOPEN", nullptr, "Q1 X", 0,
       "MQOPEN on object 'Q1' returned 0 OK.\n"},
      {"reason without description", "MQGET", "QM1", "Q1", 9999,
       "MQGET on object 'QM1/Q1' returned 9999.\n"},
      {"feedback code as reason", "MQGET", nullptr, nullptr, 259,
       "MQGET returned 259 Confirm on Arrival.\n"},
  };
  // With both names the line says "on object 'QM1/Q1'", with a queue manager alone "on qmgr
  // 'QM1'", and with neither it goes straight to "returned". A null name, an empty one and one
  // starting with a blank all count as absent, since a name ends at its first blank.
  for (const Case &c : cases) {
    EXPECT_EQ(FormatMqCallReport(c.Call, c.QueueManager, c.Object, c.Reason), c.Line) << c.Label;
  }
}

TEST(ReportMqCall, WritesTheLineVerbatim) {
  TempStream err;
  // The names contain printf conversions on purpose. They must come out as ordinary characters;
  // used as a format string, "%s" would read and "%n" would write through arguments that were
  // never passed.
  ReportMqCall("MQOPEN", "QM%s", "Q%n%d", 2085, err.File);
  EXPECT_EQ(err.Contents(), "MQOPEN on object 'QM%s/Q%n%d' returned 2085 Unknown object name.\n");
}

}  // namespace
