#include "common/fixed_field.h"

#include <cstring>

void CopyPadded(char *field, std::size_t width, std::string_view text, char pad) {
  const std::size_t n = text.size() < width ? text.size() : width;
  if (n != 0) std::memcpy(field, text.data(), n);  // an empty view may hold no pointer
  std::memset(field + n, pad, width - n);
}
