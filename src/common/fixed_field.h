// The fixed-width character fields of the MQ structures: names, formats and
// identifiers are padded to their width, never terminated.
#pragma once

#include <cstddef>
#include <string_view>

// The width of a queue, queue manager or topic object name field
// (MQ_Q_NAME_LENGTH, MQ_Q_MGR_NAME_LENGTH, MQ_TOPIC_NAME_LENGTH).
inline constexpr std::size_t kMqNameLength = 48;

// Copies the text into a fixed field of `width` bytes, cut at the width and
// padded with `pad` (blank for MQ character fields, zero for C strings).
void CopyPadded(char *field, std::size_t width, std::string_view text, char pad);
