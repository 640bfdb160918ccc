// The XML well-formedness check: elements properly nested with matching end
// tags, one root element, attributes quoted and unique, references that
// name something, and comments, CDATA sections, processing instructions and
// the document type declaration closed. It validates nothing against a DTD.
#include "formatters/xml_check.h"

#include <cstdio>
#include <cstring>

#include "formatters/xml_chars.h"

namespace formatters {

namespace {

using xml_chars::IsSpace;
using xml_chars::NameChar;
using xml_chars::NameStart;

// Characters XML does not allow at all (the undecodable-byte mark is shown,
// not judged).
bool Forbidden(char16_t c) {
  return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' && c != kUndecodable) || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

bool XmlChecker::At(int i, std::u16string_view what) {
  for (size_t k = 0; k < what.size(); ++k) {
    if (!T_.Has(i + static_cast<int>(k)) || T_[i + static_cast<int>(k)] != what[k]) return false;
  }
  return true;
}

// The first `what` at or after `from`, or -1.
int XmlChecker::Find(std::u16string_view what, int from) {
  char16_t first = what[0];
  auto isFirst = [first](char16_t c) { return c == first; };
  for (int j = T_.Scan(from, isFirst); T_.Has(j); j = T_.Scan(j + 1, isFirst)) {
    if (At(j, what)) return j;
  }
  return -1;
}

void XmlChecker::Fail(XmlFault fault, int at, std::string reason) {
  Fault_ = fault;
  FaultAt_ = at;
  Reason_ = std::move(reason);
  Done_ = true;
}

// A name for a message: its first 40 characters, non-ASCII as "?".
std::string XmlChecker::NameText(int from, int to) const {
  std::string out;
  for (int i = from; i < to && out.size() < 40; ++i) {
    char16_t c = T_[i];
    out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  }
  return out;
}

// A name for a message: its first 40 characters, non-ASCII as "?".
std::string XmlChecker::Printed(std::u16string_view name) {
  std::string out;
  for (char16_t c : name.substr(0, 40)) out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
  return out;
}

// The end of the name at `at`, or `at` when none starts there.
int XmlChecker::Name(int at) {
  if (!T_.Has(at) || !NameStart(T_[at])) return at;
  return T_.Scan(at + 1, [](char16_t c) { return !NameChar(c); });
}

// A reference at "&": "&name;", "&#digits;" or "&#xhex;".
bool XmlChecker::Reference(int at) {
  int k = at + 1;
  if (T_.Has(k) && T_[k] == u'#') {
    ++k;
    bool hex = T_.Has(k) && T_[k] == u'x';
    if (hex) ++k;
    int digits = k;
    while (T_.Has(k) && ((T_[k] >= u'0' && T_[k] <= u'9') ||
                         (hex && ((T_[k] >= u'a' && T_[k] <= u'f') || (T_[k] >= u'A' && T_[k] <= u'F'))))) {
      ++k;
    }
    return k > digits && T_.Has(k) && T_[k] == u';';
  }
  int end = Name(k);
  return end > k && T_.Has(end) && T_[end] == u';';
}

// See xml_check.h.
void XmlChecker::CheckTo(int upTo) {
  while (!Done_ && Pos_ <= upTo) {
    if (!T_.Has(Pos_)) {
      Done_ = true;
      if (!OpenStarts_.empty()) {
        Fail(XmlFault::Unclosed, Pos_, "the data ends inside <" + Printed(Innermost()) + ">");
      } else if (!SeenRoot_) {
        Fail(XmlFault::Other, Pos_, "there is no root element");
      }
      return;
    }
    Step();
  }
}

void XmlChecker::Step() {
  if (T_[Pos_] == u'<') {
    Markup();
  } else {
    Text();
  }
}

// Character data up to the next "<". Only the characters that could be at
// fault stop the scan: outside the root element, everything but a blank.
void XmlChecker::Text() {
  bool outside = OpenStarts_.empty();
  if (!outside) {
    // Inside the root, the held characters that cannot be at fault are
    // passed over eight at a time; the loop below judges the one found.
    int held = T_.HeldEnd();
    Pos_ += static_cast<int>(xml_chars::SafeRun(T_.Chars(Pos_), static_cast<size_t>(held - Pos_), u'<', u'&', u']'));
  }
  auto mayFail = [outside](char16_t c) {
    return c < 0x20 || c == u'<' || c == u'&' || c == u']' || c >= 0xFFFE || (outside && c != u' ');
  };
  for (; (Pos_ = T_.Scan(Pos_, mayFail), T_.Has(Pos_)) && T_[Pos_] != u'<'; ++Pos_) {
    char16_t c = T_[Pos_];
    if (outside && !IsSpace(c)) {
      Fail(XmlFault::Other, Pos_, SeenRoot_ ? "text after the root element" : "text before the root element");
      return;
    }
    if (Forbidden(c)) {
      char reason[64];
      std::snprintf(reason, sizeof reason, "character U+%04X is not allowed", static_cast<unsigned>(c));
      Fail(XmlFault::Other, Pos_, reason);
      return;
    }
    if (c == u'&' && !Entities_ && !Reference(Pos_)) {
      Fail(XmlFault::Other, Pos_, "'&' does not start an entity or character reference");
      return;
    }
    if (c == u']' && At(Pos_, u"]]>")) {
      Fail(XmlFault::Other, Pos_, "']]>' outside a CDATA section");
      return;
    }
  }
}

// Whatever starts with "<": the character after it picks the construct.
void XmlChecker::Markup() {
  int s = Pos_;
  char16_t kind = T_.Has(s + 1) ? T_[s + 1] : u'<';
  if (kind == u'?') return Instruction();
  if (kind == u'/') return EndTag();
  if (kind != u'!') return StartTag();
  if (At(s, u"<!--")) return Comment();
  if (At(s, u"<![CDATA[")) return Cdata();
  if (At(s, u"<!DOCTYPE")) return Doctype();
  Fail(XmlFault::Other, s, "'<!' starts no comment, CDATA section or declaration");
}

// A processing instruction, or the XML declaration at the very start.
void XmlChecker::Instruction() {
  int s = Pos_;
  int end = Find(u"?>", s + 2);
  if (end < 0) return Fail(XmlFault::Other, s, "processing instruction not closed");
  int name = Name(s + 2);
  bool declaration = name - s == 5 && (T_[s + 2] | 0x20) == u'x' && (T_[s + 3] | 0x20) == u'm' &&
                     (T_[s + 4] | 0x20) == u'l';
  if (name == s + 2) return Fail(XmlFault::Other, s, "processing instruction without a target");
  if (declaration && s != 0) return Fail(XmlFault::Other, s, "XML declaration not at the start");
  Pos_ = end + 2;
}

void XmlChecker::Comment() {
  int s = Pos_;
  int end = Find(u"--", s + 4);
  if (end < 0 || !T_.Has(end + 2)) return Fail(XmlFault::Other, s, "comment not closed");
  if (T_[end + 2] != u'>') return Fail(XmlFault::Other, end, "'--' inside a comment");
  Pos_ = end + 3;
}

void XmlChecker::Cdata() {
  int s = Pos_;
  int end = Find(u"]]>", s + 9);
  if (end < 0) return Fail(XmlFault::Other, s, "CDATA section not closed");
  if (OpenStarts_.empty()) return Fail(XmlFault::Other, s, "CDATA section outside the root element");
  Pos_ = end + 3;
}

// The document type declaration: quoted literals, and the comments and
// processing instructions of its internal subset, are passed over whole.
void XmlChecker::Doctype() {
  int s = Pos_;
  if (SeenRoot_ || SeenDoctype_) return Fail(XmlFault::Other, s, "document type declaration out of place");
  SeenDoctype_ = true;
  char16_t quote = 0;
  bool subset = false;
  for (int i = s + 9; T_.Has(i); ++i) {
    char16_t c = T_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (!subset && c == u'[') {
      subset = true;
    } else if (!subset && c == u'>') {
      Pos_ = i + 1;
      return;
    } else if (subset && c == u']') {
      subset = false;
    } else if (subset && At(i, u"<!--")) {
      int end = Find(u"-->", i + 4);
      if (end < 0) break;
      i = end + 2;
    } else if (subset && At(i, u"<?")) {
      int end = Find(u"?>", i + 2);
      if (end < 0) break;
      i = end + 1;
    }
  }
  Fail(XmlFault::Other, s, "document type declaration not closed");
}

// An end tag held whole that matches the innermost open element: read
// from the held characters without a test per character. False, with
// nothing changed, when EndTag must decide.
bool XmlChecker::PlainEndTag() {
  int s = Pos_;
  const char16_t *c = T_.Chars(s);
  int held = T_.HeldEnd() - s;
  int end = 2;
  if (OpenStarts_.empty() || end >= held || !NameStart(c[end])) return false;
  end += 1 + static_cast<int>(xml_chars::NameRun(c + end + 1, static_cast<size_t>(held - end - 1)));
  int k = end;
  while (k < held && IsSpace(c[k])) ++k;
  if (k >= held || c[k] != u'>') return false;
  std::u16string_view open = Innermost();
  if (open.size() != static_cast<size_t>(end - 2) || std::memcmp(open.data(), c + 2, open.size() * sizeof(char16_t)) != 0) {
    return false;
  }
  OpenNames_.resize(OpenStarts_.back());
  OpenStarts_.pop_back();
  Pos_ = s + k + 1;
  return true;
}

void XmlChecker::EndTag() {
  int s = Pos_;
  if (PlainEndTag()) return;
  int name = s + 2;
  int end = Name(name);
  if (end == name) return Fail(XmlFault::Other, s, "end tag without a name");
  int k = end;
  while (T_.Has(k) && IsSpace(T_[k])) ++k;
  if (!T_.Has(k) || T_[k] != u'>') return Fail(XmlFault::Other, s, "end tag </" + NameText(name, end) + "> not closed");
  std::u16string_view seen(T_.Chars(name), static_cast<size_t>(end - name));
  if (OpenStarts_.empty()) {
    return Fail(XmlFault::Mismatch, s, "end tag </" + NameText(name, end) + "> without a start tag");
  }
  if (seen != Innermost()) {
    return Fail(XmlFault::Mismatch, s,
                "end tag </" + NameText(name, end) + "> does not match <" + Printed(Innermost()) + ">");
  }
  OpenNames_.resize(OpenStarts_.back());
  OpenStarts_.pop_back();
  Pos_ = k + 1;
}

// A start tag held whole with at most kPlainAttributes attributes whose
// quoted values hold no "<", "&" or control character: read from the held
// characters without a test per character. False, with nothing changed,
// when StartTag must decide.
bool XmlChecker::PlainStartTag() {
  constexpr int kPlainAttributes = 8;
  int s = Pos_;
  if (OpenStarts_.empty() && SeenRoot_) return false;
  const char16_t *c = T_.Chars(s);
  int held = T_.HeldEnd() - s;
  // The end of the name at `at` (`at` when none starts there); `held` when
  // it may go on past the held characters.
  auto name = [&](int at) {
    if (at >= held || !NameStart(c[at])) return at;
    return at + 1 + static_cast<int>(xml_chars::NameRun(c + at + 1, static_cast<size_t>(held - at - 1)));
  };
  int end = name(1);
  if (end == 1 || end >= held) return false;
  std::u16string_view seen[kPlainAttributes];
  int count = 0;
  int k = end;
  while (true) {
    bool spaced = false;
    for (; k < held && IsSpace(c[k]); ++k) spaced = true;
    if (k + 1 >= held) return false;
    if (c[k] == u'>' || (c[k] == u'/' && c[k + 1] == u'>')) break;
    int attributeEnd = name(k);
    if (attributeEnd == k || attributeEnd >= held || !spaced || count == kPlainAttributes) return false;
    std::u16string_view key(c + k, static_cast<size_t>(attributeEnd - k));
    for (int i = 0; i < count; ++i) {
      if (seen[i].size() == key.size() && std::memcmp(seen[i].data(), key.data(), key.size() * sizeof(char16_t)) == 0) {
        return false;
      }
    }
    seen[count++] = key;
    for (k = attributeEnd; k < held && IsSpace(c[k]); ++k) {
    }
    if (k >= held || c[k] != u'=') return false;
    for (++k; k < held && IsSpace(c[k]); ++k) {
    }
    if (k >= held || (c[k] != u'"' && c[k] != u'\'')) return false;
    char16_t quote = c[k++];
    k += static_cast<int>(xml_chars::SafeRun(c + k, static_cast<size_t>(held - k), quote, u'<', u'&'));
    if (k >= held || c[k] != quote) return false;
    ++k;
  }
  SeenRoot_ = true;
  if (c[k] == u'/') {
    Pos_ = s + k + 2;
    return true;
  }
  OpenStarts_.push_back(OpenNames_.size());
  OpenNames_.append(c + 1, static_cast<size_t>(end - 1));
  Pos_ = s + k + 1;
  return true;
}

void XmlChecker::StartTag() {
  int s = Pos_;
  if (PlainStartTag()) return;
  int name = s + 1;
  int end = Name(name);
  if (end == name) return Fail(XmlFault::Other, s, "'<' starts no tag");
  if (OpenStarts_.empty() && SeenRoot_) return Fail(XmlFault::Other, s, "a second root element");
  Attributes_.clear();
  int k = end;
  while (true) {
    bool spaced = false;
    while (T_.Has(k) && IsSpace(T_[k])) {
      ++k;
      spaced = true;
    }
    if (!T_.Has(k)) return Fail(XmlFault::Other, s, "tag <" + NameText(name, end) + "> not closed");
    if (T_[k] == u'>' || (T_[k] == u'/' && T_.Has(k + 1) && T_[k + 1] == u'>')) break;
    if (T_[k] == u'<') return Fail(XmlFault::Other, k, "'<' inside the tag <" + NameText(name, end) + ">");
    int attribute = k;
    int attributeEnd = Name(k);
    if (attributeEnd == k || !spaced) return Fail(XmlFault::Other, k, "malformed attribute in <" + NameText(name, end) + ">");
    // Every attribute of the tag is still held: the layout releases nothing
    // that the check has not passed.
    std::u16string_view key(T_.Chars(attribute), static_cast<size_t>(attributeEnd - attribute));
    for (auto [from, count] : Attributes_) {
      if (std::u16string_view(T_.Chars(from), static_cast<size_t>(count)) == key) {
        return Fail(XmlFault::Other, attribute, "attribute " + NameText(attribute, attributeEnd) + " given twice");
      }
    }
    Attributes_.push_back({attribute, attributeEnd - attribute});
    k = attributeEnd;
    while (T_.Has(k) && IsSpace(T_[k])) ++k;
    if (!T_.Has(k) || T_[k] != u'=') return Fail(XmlFault::Other, k, "attribute " + NameText(attribute, attributeEnd) + " has no value");
    ++k;
    while (T_.Has(k) && IsSpace(T_[k])) ++k;
    if (!T_.Has(k) || (T_[k] != u'"' && T_[k] != u'\'')) {
      return Fail(XmlFault::Other, k, "value of attribute " + NameText(attribute, attributeEnd) + " not quoted");
    }
    char16_t quote = T_[k++];
    auto mayFail = [quote](char16_t c) { return c == quote || c == u'<' || c == u'&' || c < 0x20 || c >= 0xFFFE; };
    for (; (k = T_.Scan(k, mayFail), T_.Has(k)) && T_[k] != quote; ++k) {
      if (T_[k] == u'<' && !Entities_) return Fail(XmlFault::Other, k, "'<' in an attribute value");
      if (T_[k] == u'&' && !Entities_ && !Reference(k)) {
        return Fail(XmlFault::Other, k, "'&' does not start an entity or character reference");
      }
      if (Forbidden(T_[k])) return Fail(XmlFault::Other, k, "character not allowed in an attribute value");
    }
    if (!T_.Has(k)) return Fail(XmlFault::Other, s, "tag <" + NameText(name, end) + "> not closed");
    ++k;
  }
  SeenRoot_ = true;
  if (T_[k] == u'/') {
    Pos_ = k + 2;
    return;
  }
  OpenStarts_.push_back(OpenNames_.size());
  OpenNames_.append(T_.Chars(name), static_cast<size_t>(end - name));
  Pos_ = k + 1;
}

}  // namespace formatters
