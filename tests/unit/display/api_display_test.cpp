// The MQI structures around calls: the lengths walked by Version, the title
// line and the letters, MQCHARV strings followed only in the program's own
// memory, and the call observer with the override notes of a got message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "common/streams.h"
#include "display/api_display.h"
#include "display/line_model.h"
#include "display/tables/catalogue.h"
#include "display_fixture.h"
#include "mq/call_protocol.h"
#include "run/run_options.h"
#include "transfer/run_state.h"

namespace {

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A memory stream that collects what is written to it.
class Collected {
 public:
  Collected() { Stream_ = open_memstream(&Buffer_, &Size_); }
  ~Collected() {
    if (Stream_ != nullptr) std::fclose(Stream_);
    std::free(Buffer_);
  }
  std::FILE *Stream() { return Stream_; }
  std::string Text() {
    std::fflush(Stream_);
    return std::string(Buffer_, Size_);
  }

 private:
  std::FILE *Stream_ = nullptr;
  char *Buffer_ = nullptr;
  std::size_t Size_ = 0;
};

class ApiDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunOptions();
    ResetRunState();
    Options().DisplayWidth = 80;
    SetDisplayStream(Display.Stream());
    Streams().Stats = Stats.Stream();
    Streams().Error = Errors.Stream();
  }
  void TearDown() override {
    SetDisplayStream(nullptr);
    ResetStreams();
    SetCallObserver({});
    SetOverrideRule(nullptr);
  }
  Collected Display, Stats, Errors;
};

TEST_F(ApiDisplay, LengthWalkedFollowsTheVersion) {
  struct Case {
    char Letter;
    MQLONG Version;
    int Length;
  } cases[] = {
      {'D', 1, 324}, {'d', 2, 364}, {'D', 3, 364}, {'D', 9, 364},
      {'G', 1, 72},  {'g', 2, 80},  {'G', 3, 100}, {'G', 4, 112}, {'G', 5, 112},
      {'O', 1, 168}, {'o', 2, 208}, {'O', 3, 344}, {'O', 4, 424},
      {'P', 1, 128}, {'p', 2, 160}, {'P', 3, 184}, {'P', 4, 184},
      {'S', 1, 344}, {'s', 2, 344}, {'R', 1, 16},  {'r', 3, 16},
      // A Version below 1 walks the shortest form, never more than the type holds.
      {'D', 0, 324}, {'G', -7, 72},
      {'x', 1, 0},
  };
  MQSD sd = MQSD_DEFAULT;  // the largest of the six types
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(1, c.Letter) + " version " + std::to_string(c.Version));
    std::memcpy(reinterpret_cast<unsigned char *>(&sd) + 4, &c.Version, 4);
    EXPECT_EQ(ApiStructureLength(c.Letter, &sd), c.Length);
  }
}

TEST_F(ApiDisplay, LettersChooseWhatIsShownAndTheTitleLine) {
  MQGMO gmo = MQGMO_DEFAULT;  // Version 1
  gmo.Options = MQGMO_BROWSE_FIRST;
  MessageContext message;
  // The letter must be among the display letters.
  ShowApiStructure(message, 'G', "g", "MQGET", &gmo);
  EXPECT_EQ(Display.Text() + Stats.Text() + Errors.Text(), "");
  // A letter outside the twelve.
  ShowApiStructure(message, 'f', "f", "MQGET", &gmo);
  EXPECT_EQ(Errors.Text(), "Unknown detail type\n");
  EXPECT_EQ(Display.Text(), "");
  // Level 1 (no digit): the heading and the level-1 rows only.
  ShowApiStructure(message, 'G', "G", "MQGET", &gmo);
  EXPECT_EQ(Stats.Text(), "----- MQGMO before MQGET -----\n");
  EXPECT_EQ(Display.Text(),
            "[   72 bytes] Get Options (MQGMO)\n"
            "GMO Options  :00000010\n"
            "              00000010 Browse first\n"
            "Wait Interval:0\n"
            "Resolved Q   :'" + std::string(48, '.') + "'\n");  // the MQI's default: zero bytes
}

TEST_F(ApiDisplay, NoStatisticsStreamNoTitle) {
  Streams().Stats = nullptr;
  MQSRO sro = MQSRO_DEFAULT;
  MessageContext message;
  ShowApiStructure(message, 'r', "r3", "MQSUBRQ", &sro);
  EXPECT_EQ(Display.Text(),
            "[   16 bytes] Sub Request Options (MQSRO)\n"
            "StrucId      :'SRO '\n"
            "Version      :1\n"
            "SRO Options  :00000000\n"
            "Num Pubs     :0\n");
}

// A subscription descriptor whose strings live in the program's memory:
// one null-terminated, one longer than its buffer size lets show.
TEST_F(ApiDisplay, VariableStringsFromMemoryOnlyForMqiStructures) {
  static char topic[] = "price/fruit/apples";
  static char name[] = "SUB.ONE.OVERFLOW";
  MQSD sd = MQSD_DEFAULT;
  sd.ObjectString.VSPtr = topic;
  sd.ObjectString.VSLength = MQVS_NULL_TERMINATED;
  sd.SubName.VSPtr = name;
  sd.SubName.VSLength = 16;
  sd.SubName.VSBufSize = 7;
  MessageContext message;
  ShowApiStructure(message, 's', "s", "MQSUB", &sd);
  std::string shown = Display.Text();
  EXPECT_NE(shown.find("Object String:\n   Value     :'price/fruit/apples'\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Sub Name     :\n   Value     :'SUB.ONE'\n"), std::string::npos) << shown;
  // The same bytes met as message data: the pointers are shown, never followed.
  std::string bytes(reinterpret_cast<const char *>(&sd), sizeof sd);
  displaytest::WalkSettings settings;
  settings.Level = 2;
  std::vector<std::string> lines = displaytest::Walk(SubDescriptorStruct(), bytes, settings);
  for (const std::string &l : lines) EXPECT_EQ(l.find("price"), std::string::npos) << l;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "   VSLength  :-1"), lines.end());
}

// The observer through the call protocol: each call's structures in the
// order of its parameters; MQGET's after display is the get loop's.
TEST_F(ApiDisplay, ObserverShowsEachCallsStructuresInItsOrder) {
  Options().DisplayLetters = "OPDopdGDdg";
  InstallApiStructureDisplay();
  MQOD od = MQOD_DEFAULT;
  MQMD md = MQMD_DEFAULT;
  MQPMO pmo = MQPMO_DEFAULT;
  MQGMO gmo = MQGMO_DEFAULT;
  CallSite site;
  site.Report = ReportRule::VerboseOnly;
  MqCallStructures put1;
  put1.Od = &od;
  put1.Md = &md;
  put1.Pmo = &pmo;
  RunMqCall("MQPUT1", "QM1", put1, site, [](MQLONG &cc, MQLONG &) { cc = MQCC_OK; });
  MqCallStructures get;
  get.Md = &md;
  get.Gmo = &gmo;
  RunMqCall("MQGET", "QM1", get, site, [](MQLONG &cc, MQLONG &) { cc = MQCC_OK; });
  EXPECT_EQ(Stats.Text(),
            "----- MQOD before MQPUT1 -----\n----- MQPMO before MQPUT1 -----\n----- MQMD before MQPUT1 -----\n"
            "----- MQOD after MQPUT1 -----\n----- MQPMO after MQPUT1 -----\n----- MQMD after MQPUT1 -----\n"
            "----- MQGMO before MQGET -----\n----- MQMD before MQGET -----\n");
  EXPECT_EQ(Count(Display.Text(), "[  168 bytes] Object Descriptor (MQOD)\n"), 2);

  // Letters without any of the twelve remove the observer.
  Options().DisplayLetters = "f";
  InstallApiStructureDisplay();
  RunMqCall("MQGET", "QM1", get, site, [](MQLONG &cc, MQLONG &) { cc = MQCC_OK; });
  EXPECT_EQ(Count(Stats.Text(), "-----\n"), 8);
}

// After a get: the override rule sees the queue, the Format and the data;
// the descriptor then shows the rule's CCSID beside its own.
std::string gRuleQueue, gRuleFormat, gRuleData;
void TestRule(MessageContext &message, std::string_view queue, const char *format8, const unsigned char *data,
              int length) {
  gRuleQueue = std::string(queue);
  gRuleFormat = std::string(format8, 8);
  gRuleData = std::string(reinterpret_cast<const char *>(data), static_cast<std::size_t>(length));
  message.OverrideCcsid = 1208;
}

TEST_F(ApiDisplay, AfterAGetTheDescriptorCarriesTheOverrideNotes) {
  SetOverrideRule(TestRule);
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, "MQSTR   ", 8);
  MQGMO gmo = MQGMO_DEFAULT;
  const unsigned char data[] = {'a', 'b', 'c', 'd'};
  Options().DisplayLetters = "d2g";
  ShowStructuresAfterGet("DEV.QUEUE.1", md, gmo, data, 4);
  EXPECT_EQ(Stats.Text(), "----- MQMD after MQGET -----\n----- MQGMO after MQGET -----\n");
  EXPECT_EQ(gRuleQueue, "DEV.QUEUE.1");
  EXPECT_EQ(gRuleFormat, "MQSTR   ");
  EXPECT_EQ(gRuleData, "abcd");
  std::string shown = Display.Text();
  EXPECT_NE(shown.find("[  324 bytes] Message Descriptor (MQMD)\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("CCSID        :0 (Queue Manager)         Override(1208)\n"), std::string::npos) << shown;
  // Without d the rules are not asked.
  gRuleQueue.clear();
  Options().DisplayLetters = "g";
  ShowStructuresAfterGet("DEV.QUEUE.1", md, gmo, data, 4);
  EXPECT_EQ(gRuleQueue, "");
  EXPECT_EQ(Count(Stats.Text(), "MQGMO after MQGET"), 2);
}

}  // namespace
