#include "common/object_names.h"

#include <cstddef>

#include "common/fixed_field.h"

namespace {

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
  if (at == std::string_view::npos) return {text.substr(0, 0), Cut(text, kMqNameLength)};
  return {Cut(text.substr(0, at), kMqNameLength), Cut(text.substr(at + 1), kMqNameLength)};
}
