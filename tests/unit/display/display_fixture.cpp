// Helpers of the display unit tests (see display_fixture.h).
#include "display_fixture.h"

#include <cstring>

namespace displaytest {

int CaptureWriter(void *user, const DisplayContext *, char16_t *chars, int count) {
  std::string line;
  for (int i = 0; i < count; ++i) line.push_back(chars[i] < 0x80 ? static_cast<char>(chars[i]) : '?');
  // The user pointer must be a Capture. Each call adds one entry to Lines, so indexes in the tests
  // count writer calls.
  static_cast<Capture *>(user)->Lines.push_back(line);
  return 0;
}

std::vector<std::string> Walk(StructDef &def, const std::string &bytes, const WalkSettings &settings, int *status) {
  DisplayContext context;
  // The detail level shares a word with the flag bits: Level 3 with no flags gives FlagsA 3.
  context.FlagsA = settings.FlagsA | static_cast<std::uint32_t>(settings.Level);
  context.FlagsB = settings.FlagsB;
  context.Width = settings.Width;
  context.EndOfStructLevel = settings.EndOfStructLevel;
  MessageContext message;
  message.Encoding = settings.Encoding;
  message.Ccsid = settings.Ccsid;
  // Exactly eight bytes are copied, so Format must be blank-padded to at least that length.
  std::memcpy(message.Format, settings.Format, 8);
  context.Message = &message;
  Capture capture;
  const auto *position = reinterpret_cast<const unsigned char *>(bytes.data());
  int remaining = static_cast<int>(bytes.size());
  int result = WalkStructure(message, def, nullptr, CaptureWriter, &capture, context, remaining, position);
  if (status != nullptr) *status = result;
  return capture.Lines;
}

std::string Le32(std::int32_t value) {
  std::string out(4, '\0');
  // Shifting the unsigned form keeps negative values well defined: 546 (0x222) gives 22 02 00 00,
  // and -1 gives four FF bytes.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace displaytest
