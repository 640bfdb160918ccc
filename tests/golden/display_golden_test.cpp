// Golden display tests: every case file under tests/golden/display is shown
// through DisplayMessage, section by section, and compared byte for byte
// with its expected output. PELK_UPDATE_GOLDEN=1 rewrites the expectations.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "display/display_message.h"
#include "golden_case.h"
#include "run/run_options.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// The display writes in the locale's multibyte form, as the program does
// after its start-up; the expectations are UTF-8.
const bool kLocaleSet = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;

// Collects the case files as sorted paths relative to the display folder. They become the
// parameters of the suite, and the test joins each one to the same folder again.
std::vector<std::string> CaseFiles() {
  std::vector<std::string> files;
  fs::path root = fs::path(PELK_GOLDEN_DIR) / "display";
  // The directory iterator throws on a missing folder; an empty list leaves the suite without
  // cases instead.
  if (!fs::exists(root)) return files;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".case") {
      files.push_back(fs::relative(entry.path(), root).string());
    }
  }
  // Directory iteration has no defined order, so sorting keeps the order of the tests stable.
  std::sort(files.begin(), files.end());
  return files;
}

// The descriptor of a case: MQMD_DEFAULT with fixed context fields, then
// the "md.*" lines of the case.
bool BuildDescriptor(const std::vector<std::string> &preamble, MQMD &md, std::string &error) {
  md = MQMD_DEFAULT;
  md.Version = 2;
  md.CodedCharSetId = 850;  // the queue manager's CCSID, as a put sets it
  std::memcpy(md.PutDate, "20261222", 8);
  std::memcpy(md.PutTime, "01020304", 8);
  std::memcpy(md.UserIdentifier, "pelk        ", 12);
  std::memcpy(md.PutApplName, "pelk golden tests           ", 28);
  md.PutApplType = 6;
  const char kMsgId[] = "AMQ QM1     golden00001";
  // The literal has 23 characters, so the 24 bytes copied include its terminating zero as the last
  // byte of the id.
  std::memcpy(md.MsgId, kMsgId, 24);
  // A queue manager fills the names with blanks.
  std::memset(md.ReplyToQ, ' ', 48);
  std::memset(md.ReplyToQMgr, ' ', 48);
  std::memset(md.ApplIdentityData, ' ', 32);
  std::memset(md.ApplOriginData, ' ', 4);
  // Lines without the "md." prefix or without a colon are skipped, while an unknown key fails the
  // case. A repeated key overwrites the earlier value.
  for (const std::string &line : preamble) {
    if (line.rfind("md.", 0) != 0) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // "md.ccsid: 1208" has its colon at index 8, which gives the key "ccsid" and, once leading
    // blanks are erased, the value "1208".
    std::string key = line.substr(3, colon - 3);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // Descriptor fields have a fixed width and no terminator: a short value is padded with blanks,
    // a long one is cut.
    auto text = [&](char *field, size_t size) {
      std::string padded = value;
      padded.resize(size, ' ');
      std::memcpy(field, padded.data(), size);
    };
    // Base 0 accepts 0x for hexadecimal and reads a leading 0 as octal, so "010" is 8. A value
    // that is no number throws.
    auto number = [&] { return static_cast<MQLONG>(std::stol(value, nullptr, 0)); };
    if (key == "format") text(md.Format, 8);
    else if (key == "encoding") md.Encoding = number();
    else if (key == "ccsid") md.CodedCharSetId = number();
    else if (key == "version") md.Version = number();
    else if (key == "putdate") text(md.PutDate, 8);
    else if (key == "puttime") text(md.PutTime, 8);
    else if (key == "report") md.Report = number();
    else if (key == "msgtype") md.MsgType = number();
    else if (key == "expiry") md.Expiry = number();
    else if (key == "feedback") md.Feedback = number();
    else if (key == "priority") md.Priority = number();
    else if (key == "persistence") md.Persistence = number();
    else if (key == "replytoq") text(md.ReplyToQ, 48);
    else if (key == "msgflags") md.MsgFlags = number();
    else {
      error = "unknown descriptor field " + key;
      return false;
    }
  }
  return true;
}

// Joins the "data:" lines and their continuations, which are empty or start with a blank. Another
// kind of line ends the block, so an indented line after it is dropped until the next "data:".
std::string DataText(const std::vector<std::string> &preamble) {
  std::string text;
  bool inData = false;
  for (const std::string &line : preamble) {
    if (line.rfind("data:", 0) == 0) {
      inData = true;
      text += line.substr(5) + "\n";
    } else if (inData && (line.empty() || line[0] == ' ')) {
      text += line + "\n";
    } else {
      inData = false;
    }
  }
  return text;
}

// Runs one section: applies its settings and captures the display.
std::string RunSection(const std::string &header, const MQMD &baseMd, const std::string &data, std::string &error) {
  // The options are shared by all sections, so they are reset first; otherwise settings of the
  // previous section would carry over.
  ResetRunOptions();
  RunOptions &o = Options();
  // Works on a copy, so that encoding, ccsid and format overrides end with this section.
  MQMD md = baseMd;
  DisplaySource source;
  source.SourceName = "DEV.QUEUE.1";
  std::istringstream in(header);
  std::string token;
  bool withDescriptor = true;
  // Settings are split at white space, so a value cannot contain blanks. "width=80" gives key
  // "width" and value "80"; a bare "raw" gives an empty value.
  while (in >> token) {
    size_t eq = token.find('=');
    std::string key = token.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : token.substr(eq + 1);
    if (key == "letters") o.DisplayLetters = value;
    else if (key == "width") o.DisplayWidth = std::stoi(value);
    else if (key == "eos") o.EndOfStructLevel = std::stoi(value);
    else if (key == "encoding") md.Encoding = std::stoi(value, nullptr, 0);
    else if (key == "ccsid") md.CodedCharSetId = std::stoi(value);
    else if (key == "format") {
      std::string padded = value;
      padded.resize(8, ' ');
      std::memcpy(md.Format, padded.data(), 8);
    } else if (key == "tz") {
      o.TimeZoneMinutes = std::stoi(value);
      o.TimeZoneSet = true;
    } else if (key == "puttime") {
      o.PutTimeUtc = true;
      o.PutTimeLocal = value == "local";
    } else if (key == "raw") o.RawOutput = true;
    else if (key == "descriptor") source.DescriptorDisplay = true;
    else if (key == "nodescriptor") withDescriptor = false;
    else if (key == "formatter") o.Formatter = std::stoi(value);
    else if (key == "nohash") o.NoHashCommands = true;
    else if (key == "summary") o.Summary = true;
    else if (key == "number") source.MessageNumber = std::stol(value);
    else {
      // Returns before the capture stream is opened, so nothing needs releasing. The caller has to
      // look at the error, since an empty string can also be a real display.
      error = "unknown section setting " + token;
      return "";
    }
  }
  source.Md = withDescriptor ? &md : nullptr;
  // The span only refers to the caller's bytes, which must outlive the display call.
  source.Data = std::span<const unsigned char>(reinterpret_cast<const unsigned char *>(data.data()), data.size());
  char *buffer = nullptr;
  size_t size = 0;
  std::FILE *capture = open_memstream(&buffer, &size);
  SetDisplayStream(capture);
  DisplayMessage(source);
  // Detached before the close, so that the display is not left with a closed stream.
  SetDisplayStream(nullptr);
  // The buffer and size of open_memstream are only valid after a flush or close, so the close
  // comes before the read; the buffer is then ours to free.
  std::fclose(capture);
  // Built with the explicit size, which keeps zero bytes in the output.
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

class DisplayGolden : public ::testing::TestWithParam<std::string> {};

// Parses the case, builds the descriptor and data once, then displays each section from them.
// Failed assertions end the test before the rewrite, leaving the file as it was.
TEST_P(DisplayGolden, MatchesExpectedOutput) {
  fs::path path = fs::path(PELK_GOLDEN_DIR) / "display" / GetParam();
  golden::Case c = golden::ParseCase(pelktest::ReadFile(path.string()));
  ASSERT_TRUE(kLocaleSet) << "the C.UTF-8 locale is missing";
  ASSERT_FALSE(c.Sections.empty()) << "no sections in " << path;
  MQMD md;
  std::string error;
  ASSERT_TRUE(BuildDescriptor(c.Preamble, md, error)) << error;
  std::string data;
  ASSERT_TRUE(golden::ParseData(DataText(c.Preamble), PELK_TEST_DATA_DIR "/display", data, error)) << error;
  // Only the exact value "1" switches to rewriting.
  bool update = std::getenv("PELK_UPDATE_GOLDEN") != nullptr && std::string(std::getenv("PELK_UPDATE_GOLDEN")) == "1";
  for (golden::Section &section : c.Sections) {
    std::string actual = RunSection(section.Header, md, data, error);
    ASSERT_TRUE(error.empty()) << error;
    if (update) {
      section.Expected = actual;
    } else {
      // A mismatch does not stop the loop, so one run reports every differing section.
      EXPECT_EQ(section.Expected, actual) << "section: " << section.Header;
    }
  }
  if (update) pelktest::WriteFile(path.string(), golden::RenderCase(c));
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayGolden, ::testing::ValuesIn(CaseFiles()),
                         [](const ::testing::TestParamInfo<std::string> &param) {
                           // GoogleTest allows only letters, digits and underscores here, and
                           // names must be unique: "md/a-b.case" becomes "md_a_b_case", so paths
                           // must differ in more than punctuation.
                           std::string name = param.param;
                           for (char &ch : name) {
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });
// Without this, GoogleTest reports a failure when the list of case files is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DisplayGolden);

}  // namespace
