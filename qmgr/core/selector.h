// Message selectors: the SQL-92 subset of selection strings (MQOD and MQSD
// SelectionString), parsed once into a small tree and evaluated on each
// candidate message.
//
// The language: literals ('text' with '' for a quote; 57, 057 octal, 0x1F
// hexadecimal, which against a byte field is a byte string, 7.5, 7E3, an
// L, F or D suffix; TRUE, FALSE), identifiers (a message property such as
// Color or usr.Color, a field of the message descriptor as Root.MQMD.Field,
// or a JMS header name such as JMSPriority), arithmetic (+ - * / and unary
// signs), comparisons (= <> < <= > >=), [NOT] BETWEEN a AND b, [NOT] IN
// (literals), [NOT] LIKE 'pattern' [ESCAPE 'c'] with _ and %, IS [NOT]
// NULL, NOT, AND, OR and parentheses. Keywords are not case-sensitive.
//
// Evaluation is three-valued: a property the message lacks is NULL, and a
// comparison with NULL, between values of different types, or < on texts is
// unknown; NOT unknown is unknown, FALSE AND unknown is FALSE, TRUE OR
// unknown is TRUE. A message is selected only when the whole is TRUE.
#pragma once

#include "mq/mqi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pelkqm {

struct StoredMsg;
struct SelectorTree;  // selector.cpp

// A parsed selection string; shared by the handles and subscriptions that
// use it, never changed after parsing.
struct Selector {
  std::shared_ptr<const SelectorTree> Tree;
  std::string Text;  // as given
};

// The outcome of parsing.
struct SelectorParse {
  MQLONG Reason = MQRC_NONE;  // MQRC_SELECTOR_SYNTAX_ERROR, MQRC_SELECTION_STRING_ERROR (too long)
  size_t ErrorOffset = 0;     // byte offset in the text where the error was found
  std::string Error;          // what was wrong, for the log
};

// Parses a selection string (UTF-8). An empty or all-blank text selects
// every message: `out` is left without a tree. A selector that names no
// property or field and is not TRUE gives MQRC_SELECTOR_ALWAYS_FALSE; one
// that is TRUE is dropped like an empty one.
SelectorParse ParseSelector(std::string_view text, Selector &out);

// What a selector looks at: the descriptor, the backout count (kept apart
// from the descriptor by the store), and the data with its MQRFH2 folders.
struct SelectorInput {
  const MQMD &Md;
  int32_t BackoutCount = 0;
  std::span<const unsigned char> Data;
};

// True when the selector selects the message; a selector without a tree
// selects every message.
bool Selects(const Selector &s, const SelectorInput &in);
// The same for a message in the store (the caller holds the store's lock).
bool SelectsStored(const Selector &s, const StoredMsg &m);

// When the selector can only select messages of one MsgId or one CorrelId
// (an equality on it joined to the rest by AND), that identifier, so that
// a get walks the index instead of the queue.
struct SelectorIndexKey {
  bool MsgId = false;          // else CorrelId
  std::array<unsigned char, 24> Id{};
};
bool SelectorIndex(const Selector &s, SelectorIndexKey &key);

}  // namespace pelkqm

namespace pelkqm {

// The selection string of an MQOD (version 4, VSPtr with VSLength or
// MQVS_NULL_TERMINATED), parsed into `out`; the reason MQOPEN fails with:
// a syntax error, a string too long, a selector that is always false, or
// MQRC_SELECTOR_INVALID_FOR_TYPE for an object that holds no messages to
// select (the queue manager, a distribution list).
MQLONG SelectorForOpen(const MQOD &od, Selector &out);

}  // namespace pelkqm
