#include "display/plain_display.h"

#include <cstdio>
#include <vector>

#include "common/checksum.h"
#include "display/display_message.h"

namespace {

// Printable in the C locale.
bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::string TestMessageSummary(const unsigned char *data, std::size_t length) {
  char head[64];
  std::snprintf(head, sizeof head, "(%ld bytes) ", static_cast<long>(length));
  std::string text = head;
  std::size_t shown = length;
  if (length >= 2 && data[1] == 'c') {
    std::snprintf(head, sizeof head, "[Chk.%ld] ", static_cast<long>(MessageChecksum(data, length)));
    text += head;
    if (shown > 40) shown = 40;
  }
  for (std::size_t i = 0; i < shown && data[i] != 0; ++i) text += Printable(data[i]) ? static_cast<char>(data[i]) : '.';
  return text;
}

void PlainDisplay(const unsigned char *data, std::size_t length, bool hashCommands, bool raw, bool footer) {
  if (hashCommands && length > 0 && data[0] == '#') {
    std::string line = TestMessageSummary(data, length);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), DisplayStream());
    return;
  }
  if (length == 0) {
    // Nothing to write: an empty message has no bytes, and its pointer may
    // be null.
  } else if (raw) {
    std::fwrite(data, 1, length, DisplayStream());
  } else {
    // One scratch copy for the run, grown only when a longer message comes.
    static std::vector<unsigned char> shown;
    if (shown.size() < length) shown.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
      unsigned char c = data[i];
      bool keep = Printable(c) || c == '\t' || c == '\n' || c == '\f' || c == '\r';
      shown[i] = keep ? c : '.';
    }
    std::fwrite(shown.data(), 1, length, DisplayStream());
  }
  if (!raw && !footer) std::fputc('\n', DisplayStream());
}
