// The well-formedness check that runs alongside the XML layout: it reads the
// same text a construct at a time, a little ahead of the layout, and stops at
// the first thing the XML grammar does not accept.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formatters/wide_text.h"

namespace formatters {

// What broke the grammar; an end tag that matches no open element and the
// end of the data inside an element are the ones the layout reports with
// its own message.
enum class XmlFault { None, Mismatch, Unclosed, Other };

class XmlChecker {
 public:
  // `entitiesDecoded`: the text had its entities replaced while widening,
  // so "&" and "<" in it are no longer what the message held.
  XmlChecker(WideText &text, bool entitiesDecoded) : T_(text), Entities_(entitiesDecoded) {}
  // Reads on until every construct that begins at or before `upTo` has
  // been checked, or a fault is found.
  void CheckTo(int upTo);
  // Reads to the end of the text.
  void CheckAll() { CheckTo(0x7FFFFFFF); }
  XmlFault Fault() const { return Fault_; }
  int FaultAt() const { return FaultAt_; }           // character index of the fault
  const std::string &Reason() const { return Reason_; }
  int Position() const { return Pos_; }              // the checker needs nothing before this

 private:
  void Step();
  void Text();
  void Markup();
  void Instruction();
  void Comment();
  void Cdata();
  void Doctype();
  void StartTag();
  void EndTag();
  bool PlainStartTag();
  bool PlainEndTag();
  bool Reference(int at);
  int Name(int at);
  int Find(std::u16string_view what, int from);
  bool At(int i, std::u16string_view what);
  void Fail(XmlFault fault, int at, std::string reason);
  std::string NameText(int from, int to) const;

  WideText &T_;
  bool Entities_;
  int Pos_ = 0;
  std::u16string_view Innermost() const { return std::u16string_view(OpenNames_).substr(OpenStarts_.back()); }
  static std::string Printed(std::u16string_view name);

  std::u16string OpenNames_;             // names of the open elements, end to end, innermost last
  std::vector<size_t> OpenStarts_;       // where each open element's name starts in OpenNames_
  std::vector<std::pair<int, int>> Attributes_;  // the current tag's attribute names: index, length
  bool SeenRoot_ = false;
  bool SeenDoctype_ = false;
  bool Done_ = false;
  XmlFault Fault_ = XmlFault::None;
  int FaultAt_ = 0;
  std::string Reason_;
};

}  // namespace formatters
