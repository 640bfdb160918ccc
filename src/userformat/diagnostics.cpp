// Parse errors of the format-definition files.
#include "userformat/diagnostics.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/streams.h"
#include "common/cs.h"
#include "userformat/tokenizer.h"

namespace {

// A diagnostic grows in steps of this many bytes.
constexpr std::size_t kTextStep = 4096;

// The growable text of one diagnostic, allocated through CSGetMem. Once an
// allocation fails the text is marked failed and no longer grows.
class DiagnosticText {
 public:
  DiagnosticText() { Grow(0); }
  ~DiagnosticText() { CSFreeMem(Data_); }
  DiagnosticText(const DiagnosticText &) = delete;
  DiagnosticText &operator=(const DiagnosticText &) = delete;

  // Appends bytes; false when no room can be had.
  bool Append(std::string_view bytes) {
    if (Data_ == nullptr) return false;
    if (Capacity_ - Length_ < bytes.size() + 1 && !Grow(bytes.size() + 1)) return false;
    std::memcpy(Data_ + Length_, bytes.data(), bytes.size());
    Length_ += bytes.size();
    Data_[Length_] = '\0';
    return true;
  }
  bool Usable() const { return Data_ != nullptr; }      // every append so far succeeded
  std::string_view View() const { return {Data_, Length_}; }

 private:
  // Makes room for `needed` more bytes: the capacity becomes the next
  // multiple of the step that holds them. On failure the text is dropped.
  bool Grow(std::size_t needed) {
    std::size_t want = (Length_ + needed) / kTextStep * kTextStep + kTextStep;
    if (want > 0x7FFFFFFF) return Fail();
    auto *bigger = static_cast<char *>(CSGetMem(static_cast<std::uint32_t>(want)));
    if (bigger == nullptr) return Fail();
    if (Data_ != nullptr) std::memcpy(bigger, Data_, Length_);
    bigger[Length_] = '\0';
    CSFreeMem(Data_);
    Data_ = bigger;
    Capacity_ = want;
    return true;
  }
  bool Fail() {
    CSFreeMem(Data_);
    Data_ = nullptr;
    return false;
  }

  char *Data_ = nullptr;       // the text, zero-terminated; nullptr once an allocation failed
  std::size_t Capacity_ = 0;   // bytes allocated
  std::size_t Length_ = 0;     // bytes used, without the zero
};

// Appends the location lines of the open files from the outermost one down
// to `source`.
bool AppendLocations(DiagnosticText &text, const FormatSource *source) {
  if (source == nullptr) return true;
  if (!AppendLocations(text, source->Parent)) return false;
  if (source->File == nullptr) return true;
  return text.Append("At line ") && text.Append(std::to_string(source->Line)) &&
         text.Append(" of file '") && text.Append(source->Path) && text.Append("'\n");
}

// Appends the message with `insert` in place of its first %.*s; "%%" gives
// one percent sign and any other percent sign stands for itself.
bool AppendMessage(DiagnosticText &text, std::string_view message, std::string_view insert) {
  bool inserted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '%') continue;
    std::string_view rest = message.substr(i);
    std::size_t skip;
    std::string_view replacement;
    if (rest.starts_with("%%")) {
      skip = 2;
      replacement = "%";
    } else if (rest.starts_with("%.*s") && !inserted) {
      skip = 4;
      replacement = insert;
      inserted = true;
    } else {
      continue;
    }
    if (!text.Append(message.substr(start, i - start)) || !text.Append(replacement)) return false;
    i += skip - 1;
    start = i + 1;
  }
  return text.Append(message.substr(start));
}

}  // namespace

bool ReportParseError(const FormatSource *source, const char *message, std::string_view text) {
  DiagnosticText assembled;
  bool built = assembled.Usable() && AppendLocations(assembled, source) && assembled.Append("\n") &&
               AppendMessage(assembled, message, text);
  if (!built) return false;
  std::FILE *stream = Streams().Error;
  std::string_view body = assembled.View();
  std::fputs("User Format File Parse Error ", stream);
  std::fwrite(body.data(), 1, body.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  return false;
}

bool ExpectToken(const FormatSource &source, std::string_view expected, std::string_view found) {
  if (found == expected) return true;
  if (found.empty()) return ReportParseError(&source, kMsgExpectedMissing, expected);
  std::string message;
  message.append("'").append(found).append("' found where '").append(expected).append("' expected.");
  return ReportParseError(&source, "%.*s", message);
}
