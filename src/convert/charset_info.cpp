#include "convert/charset_info.h"

#include <list>
#include <mutex>

#include "convert/convert_bytes.h"
#include "convert/decode.h"

namespace {

// The characters in CCSID 850, in the order of CharsetChar.
constexpr char Characters850[CsCharCount + 1] = " \n\r\t<>()[]{}/?!-+:,.'\"UNAB";

std::mutex ListLock;

// Never freed; a std::list keeps each record in place while it moves.
std::list<CharsetInfo> &Records() {
  static auto *records = new std::list<CharsetInfo>();
  return *records;
}

// Fills a new record from CCSID 850.
void Fill(CharsetInfo &info) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(Characters850);
  for (int i = 0; i < CsCharCount; ++i) {
    bool ok = false;
    DecodeCharacter(bytes + i, bytes + i + 1, 850, 0, &info.Wide[i], &ok);
  }
  char blank = ' ';
  int32_t blankLength = 1;
  ConvertBytes(&blank, 1, nullptr, &blankLength, 850, info.Ccsid, nullptr);
  info.Blank = static_cast<uint8_t>(blank);
}

} // namespace

const CharsetInfo &GetCharsetInfo(int32_t ccsid) {
  std::lock_guard<std::mutex> guard(ListLock);
  auto &records = Records();
  for (auto it = records.begin(); it != records.end(); ++it) {
    if (it->Ccsid != ccsid) continue;
    if (it != records.begin()) records.splice(records.begin(), records, it);
    return records.front();
  }
  records.emplace_front();
  CharsetInfo &info = records.front();
  info.Ccsid = ccsid;
  if (ccsid != -1) Fill(info);
  return info;
}
