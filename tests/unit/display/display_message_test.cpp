// DisplayMessage: which display runs for which letters, the plain display's
// raw and checked forms, and the put-time line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/display_message.h"
#include "run/run_options.h"
#include "transfer/run_state.h"

namespace {

std::string Show(const std::string &data, std::string_view letters, void (*setup)(RunOptions &) = nullptr,
                 const char *format = "MQSTR   ", bool withMd = true) {
  ResetRunOptions();
  ResetRunState();
  if (setup != nullptr) setup(Options());
  MQMD md = MQMD_DEFAULT;
  std::memcpy(md.Format, format, 8);
  md.CodedCharSetId = 850;
  std::memcpy(md.PutDate, "20240301", 8);
  std::memcpy(md.PutTime, "00300000", 8);
  DisplaySource source;
  source.Md = withMd ? &md : nullptr;
  source.Data = std::span<const unsigned char>(reinterpret_cast<const unsigned char *>(data.data()), data.size());
  char *buffer = nullptr;
  size_t size = 0;
  std::FILE *capture = open_memstream(&buffer, &size);
  SetDisplayStream(capture);
  Options().DisplayLetters = std::string(letters);
  DisplayMessage(source);
  SetDisplayStream(nullptr);
  std::fclose(capture);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

TEST(DisplayMessage, PlainDisplayForms) {
  const std::string data = std::string("a\tb\x01" "c\xFF", 6);
  EXPECT_EQ(Show(data, ""), "a\tb.c.\n");                              // checked, newline
  EXPECT_EQ(Show(data, "", [](RunOptions &o) { o.RawOutput = true; }), data);  // unchanged, no newline
  EXPECT_EQ(Show(data, "2"), "a\tb.c.\n");                             // -d2 alone: the raw form
  EXPECT_EQ(Show("abc\r\ndef", "d2"), "abc\ndef\n");                   // -dd2: widened data lines
  EXPECT_EQ(Show("#cA", ""), "(3 bytes) [Chk.428] #cA\n");
  EXPECT_EQ(Show("#cA", "", [](RunOptions &o) { o.NoHashCommands = true; }), "#cA\n");
}

TEST(DisplayMessage, NoMessageWithOffsetsShowsNothing) {
  EXPECT_EQ(Show("text", "Nt"), "");
  EXPECT_EQ(Show("text", "Nt", [](RunOptions &o) { o.PutTimeUtc = true; }), "PutDateTime  : 2024-03-01T00:30:00Z\n");
}

TEST(DisplayMessage, PutTimeLine) {
  EXPECT_EQ(Show("x", "N", [](RunOptions &o) { o.PutTimeUtc = true; }, "MQSTR   ", false),
            "PutDateTime  : ****-**-**T**:**:**\n");
  setenv("TZ", "UTC+2", 1);
  tzset();
  EXPECT_EQ(Show("x", "N", [](RunOptions &o) {
              o.PutTimeUtc = true;
              o.PutTimeLocal = true;
            }),
            "PutDateTime  : 2024-02-29T22:30:00-02:00\n");
  unsetenv("TZ");
  tzset();
}

TEST(DisplayMessage, LettersChooseTheDisplay) {
  // -dh alone: the hex dump with offsets; -dh -df: fields with a hex column.
  EXPECT_EQ(Show("AB", "h").substr(0, 12), "+00000000 41");
  std::string formatted = Show("AB", "hf");
  EXPECT_EQ(formatted.substr(0, 29), "[    2 bytes] Message Content");
  // -dX leaves XML as text, the default hands it to the content display.
  EXPECT_NE(Show("<a/>", "f3X").find("<a/>"), std::string::npos);
  // An end-of-structure level above the detail level hides the end lines.
  EXPECT_EQ(Show("x", "f3"), "[    1 bytes] Message Content\nx\nEnd of structure 'Message Content' (1 bytes)\n");
  EXPECT_EQ(Show("x", "f3", [](RunOptions &o) { o.EndOfStructLevel = 4; }).find("End of structure"),
            std::string::npos);
}

}  // namespace
