// The process-wide pool of shared, reference-counted texts: equal texts
// from the format files are stored once. A holder keeps its text in a slot
// (a const char pointer, nullptr when empty) and changes it only through
// InternString; pooled texts are never changed in place.
#pragma once

#include <cstdint>

// Puts `text` (`length` bytes, -1 for a zero-terminated text) into the slot.
// When the slot already holds an equal text nothing changes and the answer
// is 0; otherwise the slot's old text loses a holder (and leaves the pool
// with its last one) and the answer is 1. A null or empty text leaves the
// slot empty, which is how a holder lets go. A text is taken up to its first
// zero byte, since holders read it as a zero-terminated string. When memory
// runs out the slot is left empty. A text with 65,535 holders stays in the
// pool for the rest of the process.
int InternString(const char *&slot, const char *text, int length = -1);

// Holders of a pooled text equal to `text` (-1: zero-terminated), 0 when the
// pool does not hold it.
int PooledUseCount(const char *text, int length = -1);

// Number of distinct texts in the pool.
std::int32_t PooledTextCount();
