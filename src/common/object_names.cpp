#include "common/object_names.h"

#include <cstddef>

namespace {

// The longest queue or queue manager name (MQ_Q_NAME_LENGTH, MQ_Q_MGR_NAME_LENGTH).
constexpr std::size_t kMaxNameLength = 48;

std::string_view Cut(std::string_view text, std::size_t width) {
  return text.size() > width ? text.substr(0, width) : text;
}

}  // namespace

ObjectNames SplitObjectName(char separator, std::string_view text) {
  std::size_t at = std::string_view::npos;
  if (separator != 0) {
    at = text.find(separator);
  } else {
    for (char candidate : {'/', '#', '\\', ','}) {
      at = text.find(candidate);
      if (at != std::string_view::npos) break;
    }
  }
  // Both views point into the text, also when empty, so callers may copy
  // from them without checking for a null pointer.
  if (at == std::string_view::npos) return {text.substr(0, 0), Cut(text, kMaxNameLength)};
  return {Cut(text.substr(0, at), kMaxNameLength), Cut(text.substr(at + 1), kMaxNameLength)};
}
