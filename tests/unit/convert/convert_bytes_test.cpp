/*
 * Tests the conversion entry points along their two routes: through an MQXCNVC function when a
 * usable connection is set, and through the platform converter otherwise. The fixture tests
 * install a fake function that records its arguments and gives prepared answers, which shows what
 * is passed on, how reasons become result codes and when the platform takes over. The connection,
 * the fake's record and the debug variable belong to the whole process, so the fixture resets them
 * around each test. The remaining tests rely on no connection being set and compare real converted
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "convert/conversion_connection.h"
#include "convert/convert_bytes.h"
#include "mq/mqi.h"

namespace {

// The driver hands the MqApi entry straight over.
static_assert(std::is_same_v<MqxcnvcEntry, MQXCNVC_FN>, "MQXCNVC signature");

// What the fake MQXCNVC saw and what it answers.
struct FakeCall {
  int Calls = 0;
  int32_t Hconn = 0, Options = 0, SourceCcsid = 0, SourceLength = 0, TargetCcsid = 0,
          TargetLength = 0;
  char *SourceBuffer = nullptr;
  char *TargetBuffer = nullptr;
  int32_t AnswerCompCode = 0; // MQCC_OK
  int32_t AnswerReason = 0;
  int32_t AnswerLength = 0;
};
// Global because the entry is a plain function with a fixed signature, which leaves no parameter
// for passing test state.
FakeCall Fake;

// Writes nothing to the target buffer, so converted bytes found in a test can only have come from
// the platform.
void FakeMqxcnvc(int32_t Hconn, int32_t Options, int32_t SourceCCSID, int32_t SourceLength,
                 char *SourceBuffer, int32_t TargetCCSID, int32_t TargetLength, char *TargetBuffer,
                 int32_t *DataLength, int32_t *CompCode, int32_t *Reason) {
  ++Fake.Calls;
  Fake.Hconn = Hconn;
  Fake.Options = Options;
  Fake.SourceCcsid = SourceCCSID;
  Fake.SourceLength = SourceLength;
  Fake.SourceBuffer = SourceBuffer;
  Fake.TargetCcsid = TargetCCSID;
  Fake.TargetLength = TargetLength;
  Fake.TargetBuffer = TargetBuffer;
  *DataLength = Fake.AnswerLength;
  *CompCode = Fake.AnswerCompCode;
  *Reason = Fake.AnswerReason;
}

// Installs the fake connection for one test and removes it afterwards.
class WithConnection : public testing::Test {
protected:
  void SetUp() override {
    Fake = FakeCall{};
    SetConversionConnection({7, FakeMqxcnvc, true});
  }
  void TearDown() override {
    // Without this the platform tests, which run in the same process, would reach the fake.
    SetConversionConnection({});
    // A variable left set would print lines that tests expecting silent failures would trip over.
    unsetenv("CS_CONVERSION_DEBUG");
  }
};

TEST_F(WithConnection, CallsMqxcnvcWithDefaultConversionInNativeEncodings) {
  char source[] = "ABC";
  char target[10] = {};
  int32_t length = 10;
  // The length starts as the room in the target, 10, and must come back as the 3 the fake reports.
  Fake.AnswerLength = 3;
  EXPECT_EQ(ConvertBytes(source, 3, target, &length, 850, 37, nullptr), ConvertOk);
  EXPECT_EQ(Fake.Calls, 1);
  EXPECT_EQ(Fake.Hconn, 7);
  EXPECT_EQ(Fake.Options, 0x221);
  EXPECT_EQ(Fake.SourceCcsid, 850);
  EXPECT_EQ(Fake.TargetCcsid, 37);
  EXPECT_EQ(Fake.SourceLength, 3);
  EXPECT_EQ(Fake.TargetLength, 10);
  EXPECT_EQ(Fake.SourceBuffer, source);
  EXPECT_EQ(Fake.TargetBuffer, target);
  EXPECT_EQ(length, 3);
}

TEST_F(WithConnection, InPlaceUsesTheSourceBufferAndLength) {
  char source[] = "ABCD";
  Fake.AnswerCompCode = 1; // a warning is success
  Fake.AnswerReason = 2120;
  Fake.AnswerLength = 4;
  // With no target and no length pointer the conversion is in place: the source buffer serves as
  // target and its length, 4, as the room.
  EXPECT_EQ(ConvertBytes(source, 4, nullptr, nullptr, 850, 37, nullptr), ConvertOk);
  EXPECT_EQ(Fake.TargetBuffer, source);
  EXPECT_EQ(Fake.TargetLength, 4);
}

TEST_F(WithConnection, FailuresGiveTheirCodesAndTheDebugLine) {
  struct Case {
    int32_t Reason;
    int Result;
  };
  // Two reasons have results of their own, 2111 for the source CCSID and 2115 for the target; 2119
  // and 2195 share the general one.
  const Case cases[] = {{2111, ConvertSourceCcsidError},
                        {2115, ConvertTargetCcsidError},
                        {2119, ConvertOtherError},
                        {2195, ConvertOtherError}};
  char source[] = "A";
  for (const Case &c : cases) {
    Fake.AnswerCompCode = 2;
    Fake.AnswerReason = c.Reason;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ConvertBytes(source, 1, nullptr, nullptr, 1208, 500, nullptr), c.Result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "silent without the variable";
  }
  // Calls in this same process have just failed silently, so the variable must take effect without
  // a restart.
  setenv("CS_CONVERSION_DEBUG", "1", 1);
  Fake.AnswerReason = 2115;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ConvertBytes(source, 1, nullptr, nullptr, 1208, 500, nullptr),
            ConvertTargetCcsidError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "MQXCNVC(1208 -> 500) RC(2115)\n");
}

TEST_F(WithConnection, SubstituteEntryOrNoHandleUsesThePlatform) {
  // One condition is broken in each row: the flag is false, the handle is -1, or the entry is
  // null. Each alone must be enough to rule the connection out.
  const ConvertConnection notUsable[] = {{7, FakeMqxcnvc, false}, {-1, FakeMqxcnvc, true},
                                         {7, nullptr, true}};
  for (const ConvertConnection &c : notUsable) {
    SetConversionConnection(c);
    EXPECT_FALSE(HasConversionConnection());
    // Declared inside the loop because the conversion overwrites it in place.
    char data[] = "AB";
    EXPECT_EQ(ConvertBytes(data, 2, nullptr, nullptr, 850, 37, nullptr), ConvertOk);
    EXPECT_EQ(std::string(data, 2), "\xC1\xC2");
  }
  EXPECT_EQ(Fake.Calls, 0);
}

// A library that exports MQXCNVC only to answer "function not supported"
// (the embedded queue manager does) is treated as one without the entry:
// the string is converted on the platform, and the library is not asked
// again on that connection. Another connection is asked afresh.
TEST_F(WithConnection, LibraryThatRefusesTheCallFallsBackToThePlatform) {
  Fake.AnswerCompCode = 2;
  Fake.AnswerReason = 2298;
  setenv("CS_CONVERSION_DEBUG", "1", 1);
  // The first pass asks the library, is refused with 2298 and still succeeds on the platform. The
  // second must print nothing and leave the call count at 1.
  for (int i = 0; i < 2; ++i) {
    char data[] = "AB";
    int32_t length = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ConvertBytes(data, 2, nullptr, &length, 850, 37, nullptr), ConvertOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              i == 0 ? "MQXCNVC(850 -> 37) RC(2298)\n" : "");
    EXPECT_EQ(std::string(data, 2), "\xC1\xC2");
    EXPECT_EQ(length, 2);
  }
  EXPECT_EQ(Fake.Calls, 1);
  EXPECT_FALSE(HasConversionConnection());

  // Setting a connection forgets the earlier refusal, so the fake is called again and the count
  // goes from 1 to 2.
  SetConversionConnection({8, FakeMqxcnvc, true});
  Fake.AnswerCompCode = 0;
  Fake.AnswerLength = 2;
  char data[] = "AB";
  EXPECT_EQ(ConvertBytes(data, 2, nullptr, nullptr, 850, 37, nullptr), ConvertOk);
  EXPECT_EQ(Fake.Calls, 2);
}

// Without a connection: whole strings through ICU.
struct PlatformCase {
  const char *What;
  std::string Source;
  int32_t SourceCcsid;
  int32_t TargetCcsid;
  // Room in the target in bytes, passed in as the length; on failure the length must still hold
  // this value.
  int32_t TargetSize;
  int Result;
  std::string Target; // the converted bytes when Result is 0
};

TEST(PlatformConvert, Cases) {
  // In the DBCS rows 0x0E and 0x0F shift into and out of double-byte mode around the pair 45 62,
  // so one character takes four bytes there and three in UTF-8. The shift bytes count against the
  // room in the target.
  const PlatformCase cases[] = {
      {"UTF-16 character to 1252", std::string("\x20\xAC", 2), 1200, 1252, 4, 0, "\x80"},
      {"UTF-8 two-byte character to 1252", "\xC3\xA9", 1208, 1252, 4, 0, "\xE9"},
      {"UTF-8 to EBCDIC", "A\xC3\xA9", 1208, 500, 4, 0, "\xC1\x51"},
      {"EBCDIC DBCS to UTF-8", "\x0E\x45\x62\x0F", 939, 1208, 8, 0, "\xE6\x97\xA5"},
      {"UTF-8 to EBCDIC DBCS", "\xE6\x97\xA5", 1208, 930, 8, 0, "\x0E\x45\x62\x0F"},
      {"850 to UTF-16LE", "A\x82", 850, 1202, 4, 0, std::string("A\x00\xE9\x00", 4)},
      {"same code page copies", "xyz", 437, 437, 3, 0, "xyz"},
      {"same code page, target too small", "xyz", 437, 437, 2, 5, ""},
      {"target too small", "ABCD", 850, 37, 3, 5, ""},
      {"no code in the target", "\xE6\x97\xA5", 1208, 1252, 4, 5, ""},
      {"invalid source sequence", "A\xFF", 1208, 37, 4, 5, ""},
      {"unknown source CCSID", "A", 4369, 37, 4, 5, ""},
      {"unknown target CCSID", "A", 37, 286, 4, 5, ""},
      {"empty source", "", 850, 37, 4, 0, ""},
  };
  for (const PlatformCase &c : cases) {
    SCOPED_TRACE(c.What);
    std::string source = c.Source;
    // Filled with 0x01 so that bytes never written cannot pass for converted zeros.
    std::string target(static_cast<size_t>(c.TargetSize), '\x01');
    int32_t length = c.TargetSize;
    EXPECT_EQ(ConvertBytes(source.data(), static_cast<int32_t>(source.size()), target.data(),
                           &length, c.SourceCcsid, c.TargetCcsid, nullptr),
              c.Result);
    if (c.Result == 0) {
      EXPECT_EQ(target.substr(0, static_cast<size_t>(length)), c.Target);
    } else {
      EXPECT_EQ(length, c.TargetSize) << "length kept on failure";
    }
  }
}

TEST(PlatformConvert, DefaultCharacterIsWrittenButTheResultIsFive) {
  // Five bytes: A, a three-byte ideograph that 1252 cannot express, and B.
  std::string source = "A\xE6\x97\xA5" "B";
  char target[8] = {};
  int32_t length = 8;
  // The text is converted in full with # in place of the ideograph, yet the result is 5 and the
  // length stays 8 instead of becoming 3. A caller cannot learn from the length how much was
  // written.
  EXPECT_EQ(PlatformConvert(source.data(), 5, target, &length, 1208, 1252, "#"), 5);
  EXPECT_EQ(std::string(target, 3), "A#B");
  EXPECT_EQ(length, 8);
  // The converter's own substitute is back for the next call.
  length = 8;
  EXPECT_EQ(PlatformConvert(source.data(), 5, target, &length, 1208, 1252, nullptr), 5);
  EXPECT_NE(target[1], '#');
}

TEST(PlatformConvert, InPlaceGrowingWithinTheGivenLength) {
  // Source and target are the same memory and the text doubles in size. A becomes 00 41, and its
  // second byte lands where B still stands, so writing straight over the source from the front
  // would lose B.
  char buffer[6] = {'A', 'B', 'C', 0, 0, 0};
  int32_t length = 6;
  EXPECT_EQ(PlatformConvert(buffer, 3, buffer, &length, 850, 1200, nullptr), 0);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::string(buffer, 6), std::string("\x00" "A\x00" "B\x00" "C", 6));
}

TEST(PlatformConvert, CodePagesOfTheTableReachTheirCcsidsConverters) {
  char data[] = "A";
  int32_t length = 1;
  // 20273 is the code page of CCSID 273, whose A is 0xC1.
  EXPECT_EQ(PlatformConvert(data, 1, data, &length, 850, 20273, nullptr), 0);
  EXPECT_EQ(data[0], '\xC1');
  char utf8[] = "\xC3\xA9";
  char out[2];
  // The length is both input and output, so the 1 left from the first call has to be replaced by
  // the room in out.
  length = 2;
  EXPECT_EQ(PlatformConvert(utf8, 2, out, &length, 65001, 28591, nullptr), 0);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(out[0], '\xE9');
}

TEST(ConvertBytes, NegativeLengthsAreRefused) {
  char data[] = "A";
  int32_t length = -1;
  // First a negative target length, then a negative source length. Only a nonzero result is
  // required, not a particular code.
  EXPECT_NE(ConvertBytes(data, 1, data, &length, 850, 37, nullptr), 0);
  EXPECT_NE(ConvertBytes(data, -5, nullptr, nullptr, 850, 37, nullptr), 0);
}

} // namespace
