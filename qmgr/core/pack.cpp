/*
 * Shrinks fixed records by run-length coding of NULs and blanks, and restores them. PackRecord
 * takes a run where at least two equal bytes stand and otherwise gathers literals up to the next
 * such pair; the bytes 41 42 00 00 00 become 01 41 42 82.
 */
#include "core/pack.h"

namespace pelkqm {

std::string PackRecord(std::span<const unsigned char> in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    unsigned char b = in[i];
    if (b == 0 || b == ' ') {
      size_t run = 1;
      while (i + run < in.size() && in[i + run] == b && run < 64) ++run;
      // A lone NUL or blank goes into the literal run, since a token of its own would save
      // nothing.
      if (run >= 2) {
        out += static_cast<char>((b == 0 ? 0x80 : 0xC0) + (run - 1));
        i += run;
        continue;
      }
    }
    // A literal run up to the next pair of NULs or blanks.
    size_t start = i, len = 0;
    while (i < in.size() && len < 128) {
      bool runStarts = (in[i] == 0 || in[i] == ' ') && i + 1 < in.size() && in[i + 1] == in[i];
      if (runStarts) break;
      ++i;
      ++len;
    }
    out += static_cast<char>(len - 1);
    out.append(reinterpret_cast<const char *>(in.data() + start), len);
  }
  return out;
}

bool UnpackRecord(std::span<const unsigned char> packed, std::span<unsigned char> out) {
  size_t o = 0, i = 0;
  while (i < packed.size()) {
    unsigned char t = packed[i++];
    if (t < 0x80) {
      size_t n = static_cast<size_t>(t) + 1;
      if (i + n > packed.size() || o + n > out.size()) return false;
      for (size_t k = 0; k < n; ++k) out[o++] = packed[i++];
    } else {
      // The low six bits hold the length less one, so 0x82 gives three NULs.
      size_t n = static_cast<size_t>(t & 0x3F) + 1;
      if (o + n > out.size()) return false;
      unsigned char fill = t < 0xC0 ? 0 : ' ';
      for (size_t k = 0; k < n; ++k) out[o++] = fill;
    }
  }
  return o == out.size();
}

}  // namespace pelkqm
