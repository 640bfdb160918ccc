// The XML formatter: a tolerant pretty-printer that reads tags by scanning
// characters, checks only that end tags match their start tags, and shows
// what it cannot make sense of as plain text. Nesting is kept on an explicit
// stack and every search is bounded or remembered, so no input can make it
// recurse deeply or rescan the text over and over.
#include "formatters/xml.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "formatters/formatters.h"
#include "formatters/wide_text.h"
#include "formatters/xml_chars.h"
#include "formatters/xml_check.h"
#include "formatters/xml_encoding.h"

namespace formatters {

namespace {

constexpr int kLeafSpanMax = 200;   // longest "<b>text</b>" kept on one line
constexpr int kMinimumWidth = 20;   // shortest piece of a wrapped line
constexpr int kNestingMessageMax = 98;

using xml_chars::EndsName;
using xml_chars::IsTrailing;  // what the extent of a tag takes in after its ">" (tabs are not)
inline bool IsXmlSpace(char16_t c) { return xml_chars::IsSpace(c); }

// The folder and field abbreviations of RFH2 name/value data, shown by
// their long names in short form; first match wins.
struct ShortName {
  std::u16string_view Short;  // the element name as written
  std::u16string_view Long;   // what short form shows
};

constexpr ShortName kXmlShortNames[] = {
    {u"jms", u"JMSProperties"},  {u"usr", u"User Properties"}, {u"mcd", u"Message Properties"},
    {u"Dst", u"JMSDestination"}, {u"Msd", u"Message Type"},    {u"Exp", u"JMSExpiration"},
    {u"Pri", u"JMSPriority"},    {u"Dlv", u"JMSDeliveryMode"}, {u"Cid", u"JMSCorrelationID"},
    {u"Rto", u"JMSReplyTo"},     {u"Tms", u"JMSTimestamp"},    {u"Type", u"JMSType"},
    {u"Set", u"JMSType (Set)"},  {u"Fmt", u"JMSType (Fmt)"},   {u"Gid", u"JMSXGroupID"},
    {u"Seq", u"JMSXGroupSeq"},
};

// What must stand before the ">" that closes a tag.
enum Closing { kNoNeed, kDash, kTwoBrackets, kOneBracket, kClosingKinds };

// The text being formatted, with the searches that could otherwise rescan
// it: their answers are remembered, and since the reader only moves forward
// a remembered answer serves every later question it covers.
class XmlText {
 public:
  explicit XmlText(WideText &text) : T_(text) {}
  bool Read(int at, bool shortForm, bool leaves, XmlTag &tag);

 private:
  // A remembered search: the first match at or after From is Result (-1 none).
  struct Memo {
    int From = -1;
    int Result = -1;
  };
  bool At(int i, std::u16string_view what) {
    for (size_t k = 0; k < what.size(); ++k) {
      if (!T_.Has(i + static_cast<int>(k)) || T_[i + static_cast<int>(k)] != what[k]) return false;
    }
    return true;
  }
  int Find(Memo &memo, std::u16string_view what, int from);
  int ClosingAfter(Closing need, int from);
  bool Closes(Closing need, int close) const;
  int DoctypeEnd(int s);
  bool Unit(int s, int close, XmlTag &tag);
  void Leaf(bool leaves, XmlTag &tag);

  WideText &T_;
  Memo comment_;
  Memo piEnd_;
  Memo cdataEnd_;
  Memo closing_[kClosingKinds];
  int doctypeFailedFrom_ = -1;  // a document type declaration from here on never closed
};

// The first occurrence of `what` at or after `from`, or -1.
int XmlText::Find(Memo &memo, std::u16string_view what, int from) {
  if (memo.From >= 0 && from >= memo.From && (memo.Result < 0 || from <= memo.Result)) return memo.Result;
  memo.From = from;
  memo.Result = -1;
  char16_t first = what[0];
  for (int j = T_.Scan(from, [first](char16_t c) { return c == first; }); T_.Has(j);
       j = T_.Scan(j + 1, [first](char16_t c) { return c == first; })) {
    if (At(j, what)) {
      memo.Result = j;
      break;
    }
  }
  return memo.Result;
}

// Whether the needed characters stand before the ">" at `close`, whitespace
// between them and the ">" passed over.
bool XmlText::Closes(Closing need, int close) const {
  int k = close - 1;
  while (k >= 0 && IsXmlSpace(T_[k])) --k;
  switch (need) {
    case kDash: return k >= 0 && T_[k] == u'-';
    case kOneBracket: return k >= 0 && T_[k] == u']';
    case kTwoBrackets: return k >= 1 && T_[k] == u']' && T_[k - 1] == u']';
    default: return true;
  }
}

// The first ">" at or after `from` that the needed characters close, or -1.
int XmlText::ClosingAfter(Closing need, int from) {
  Memo &memo = closing_[need];
  if (memo.From >= 0 && from >= memo.From && (memo.Result < 0 || from <= memo.Result)) return memo.Result;
  memo.From = from;
  memo.Result = -1;
  auto greater = [](char16_t c) { return c == u'>'; };
  for (int k = T_.Scan(from, greater); T_.Has(k); k = T_.Scan(k + 1, greater)) {
    if (Closes(need, k)) {
      memo.Result = k;
      break;
    }
  }
  return memo.Result;
}

// The ">" that closes the document type declaration at `s`: quoted
// literals, the internal subset with its declarations, comments and
// processing instructions are passed over whole. -1 when it never closes.
int XmlText::DoctypeEnd(int s) {
  if (doctypeFailedFrom_ >= 0 && s >= doctypeFailedFrom_) return -1;
  char16_t quote = 0;
  bool subset = false;
  for (int i = s + 9; T_.Has(i); ++i) {
    char16_t c = T_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (!subset) {
      if (c == u'[') subset = true;
      if (c == u'>') return i;
    } else if (c == u']') {
      subset = false;
    } else if (c == u'<' && At(i, u"<!--")) {
      int dash = Find(comment_, u"-->", i + 4);
      if (dash < 0) break;
      i = dash + 2;
    } else if (c == u'<' && At(i, u"<?")) {
      int end = Find(piEnd_, u"?>", i + 2);
      if (end < 0) break;
      i = end + 1;
    }
  }
  doctypeFailedFrom_ = s;
  return -1;
}

// The single-line leaf rule: a start tag followed by text and the next tag
// within 200 characters takes both in. Text followed by a comment, a CDATA
// section or a processing instruction is mixed content, not a leaf.
void XmlText::Leaf(bool leaves, XmlTag &tag) {
  if (!leaves || tag.IsEndTag || tag.NoChildren || tag.IsComment) return;
  int limit = tag.Start + kLeafSpanMax;  // indexes inside the span
  if (!T_.Has(limit - 1)) limit = T_.Count();
  bool toEnd = !T_.Has(limit);           // the span may run to the end of the text
  int text = tag.End + 1;
  while (text < limit && IsXmlSpace(T_[text])) ++text;
  if (text >= limit || T_[text] == u'<') return;
  int less = T_.FindEither(text, u'<', u'<', limit);
  int end;
  if (less < limit) {
    if (less + 1 < limit && (T_[less + 1] == u'!' || T_[less + 1] == u'?')) return;
    int greater = less + 1 < limit ? T_.FindEither(less + 1, u'>', u'>', limit) : limit;
    if (greater < limit) {
      end = greater;
    } else if (toEnd) {
      end = limit - 1;  // no ">" at all: the span runs to the end of the text
    } else {
      return;
    }
  } else if (toEnd) {
    end = limit - 1;
  } else {
    return;
  }
  tag.IsLeaf = true;
  tag.LeafText = text;
  tag.LeafTextLength = less - text;
  tag.End = end;
  tag.ExtentLength = end - tag.Start + 1;
}

// A tag read as one unit up to its closing ">" at `close`: processing
// instructions, CDATA sections and document type declarations, whose inner
// "<" and ">" are no tags.
bool XmlText::Unit(int s, int close, XmlTag &tag) {
  tag.NoChildren = true;
  int k = s + 1;
  if (T_[k] == u'!') {
    ++k;
    if (T_[k] == u'D') {
      // A document type declaration is named after its root element.
      int blank = k;
      while (blank < close && T_[blank] != u' ') ++blank;
      if (blank < close) k = blank + 1;
    }
  } else {
    ++k;  // the "?"
  }
  while (k < close && IsXmlSpace(T_[k])) ++k;
  int name = k;
  while (k < close && !EndsName(T_[k])) ++k;
  tag.Attributes = k;
  tag.AttributesEnd = close;
  int end = close;
  while (T_.Has(end + 1) && IsTrailing(T_[end + 1])) ++end;
  tag.End = end;
  tag.ExtentLength = end - s + 1;
  tag.Name = std::u16string_view(T_.Chars(name), static_cast<size_t>(k - name));
  return true;
}

// Reads the tag at `s`. See ReadXmlTag.
bool XmlText::Read(int s, bool shortForm, bool leaves, XmlTag &tag) {
  static constexpr XmlTag kFresh{};  // copied as it stands: no temporary built first
  tag = kFresh;
  tag.Found = true;
  tag.Start = s;
  // Markup that is read as one unit starts "<!" or "<?".
  char16_t opener = T_.Has(s + 1) ? T_[s + 1] : u'<';
  if (opener == u'!' || opener == u'?') {
    // Comments end only at "-->"; "<!-->" is already complete.
    if (At(s, u"<!--")) {
      tag.IsComment = tag.NoChildren = true;
      int dash = Find(comment_, u"-->", s + 2);
      if (dash < 0) return false;
      tag.End = dash + 2;
      tag.Attributes = tag.AttributesEnd = s + 1;
      tag.ExtentLength = tag.End - s + 1;
      return true;
    }
    if (At(s, u"<?")) {
      int end = Find(piEnd_, u"?>", s + 2);
      return end >= 0 && Unit(s, end + 1, tag);
    }
    if (At(s, u"<![CDATA[")) {
      int end = Find(cdataEnd_, u"]]>", s + 9);
      tag.AsItStands = true;
      return end >= 0 && Unit(s, end + 2, tag);
    }
    if (At(s, u"<!DOCTYPE")) {
      int end = DoctypeEnd(s);
      tag.AsItStands = true;
      return end >= 0 && Unit(s, end, tag);
    }
  }
  int close = T_.FindEither(s + 1, u'>', u'<');
  if (!T_.Has(close) || T_[close] == u'<') return false;
  int k = s + 1;
  while (k < close && IsXmlSpace(T_[k])) ++k;
  Closing need = kNoNeed;
  if (T_[k] == u'/') {
    tag.IsEndTag = true;
    ++k;
  } else if (T_[k] == u'?') {
    tag.NoChildren = true;
    ++k;
  } else if (T_[k] == u'!') {
    tag.NoChildren = true;
    ++k;
    char16_t kind = k < close ? T_[k] : u'>';
    if (kind == u'-') {
      tag.IsComment = true;
      need = kDash;
    } else if (kind == u'[') {
      need = kTwoBrackets;
    } else if (kind == u'D') {
      int blank = -1;
      for (int i = k; i < close; ++i) {
        if (T_[i] == u' ' && blank < 0) blank = i;
      }
      if (blank >= 0) k = blank + 1;
    }
  }
  while (k < close && IsXmlSpace(T_[k])) ++k;
  int name = k;
  // The name runs over held characters: the tag's ">" is held.
  for (const char16_t *c = T_.Chars(k); k < close && !EndsName(*c); ++c) ++k;
  int nameLength = k - name;
  tag.Attributes = k;
  if (need != kNoNeed) {
    if (!Closes(need, close)) close = ClosingAfter(need, close + 1);
    if (close < 0) return false;
  } else if (T_[close - 1] == u'/') {
    tag.NoChildren = true;
  }
  tag.AttributesEnd = close;
  int end = close;
  if (!tag.IsComment) {
    while (T_.Has(end + 1) && IsTrailing(T_[end + 1])) ++end;
  }
  tag.End = end;
  tag.ExtentLength = end - s + 1;
  Leaf(leaves, tag);
  // The name is taken last: looking further into the text may move it.
  tag.Name = std::u16string_view(T_.Chars(name), static_cast<size_t>(nameLength));
  if (shortForm) {
    for (const ShortName &row : kXmlShortNames) {
      if (tag.Name == row.Short) {
        tag.Name = row.Long;
        break;
      }
    }
  }
  return true;
}

// One open element: where its name stands among the open names, whether it
// needs an end tag, its children's indent.
struct OpenElement {
  size_t NameAt;
  size_t NameLength;
  bool NoChildren;
  long Indent;
};

// One run of the formatter over one text.
class XmlFormatter {
 public:
  XmlFormatter(const FormatterCall &call, WideText &text, bool entities)
      : Call_(call), T_(text), Text_(text), Check_(text, entities),
        ShortForm_((call.Context.FlagsA & kAXmlShort) != 0), Leaves_((call.Context.FlagsB & kBXmlLeaves) != 0) {}
  int Run(int indent);

 private:
  bool More() { return T_.Has(Pos_); }
  bool NextItem(long indent, XmlTag &tag);
  void PrintTag(long indent, const XmlTag &tag);
  void PrintAttributes(long indent, int first, int end);
  void ProcessElement(const XmlTag &open, long indent);
  void BadlyFormed(const OpenElement &open);
  // Opens an element named `name`; the names of the open elements stand end
  // to end in one buffer, so opening one allocates nothing once it has grown.
  void Open(std::vector<OpenElement> &open, std::u16string_view name, bool noChildren, long indent) {
    open.push_back({OpenNames_.size(), name.size(), noChildren, indent});
    OpenNames_.append(name);
  }
  void Close(std::vector<OpenElement> &open) {
    OpenNames_.resize(open.back().NameAt);
    open.pop_back();
  }
  std::u16string_view NameOf(const OpenElement &open) const {
    return std::u16string_view(OpenNames_).substr(open.NameAt, open.NameLength);
  }
  void Data(int from, int count, long indent);
  void Rest(int from, long indent);
  void Message(std::string_view text) {
    Verdict();
    Status_ = WriteFormatterMessage(Call_, text);
  }
  void Verdict();
  bool CutAt(int from, int last, long indent);
  void SkipSpace() {
    while (T_.Has(Pos_) && IsXmlSpace(T_[Pos_])) ++Pos_;
  }

  const FormatterCall &Call_;
  WideText &T_;
  XmlText Text_;
  XmlChecker Check_;
  bool ShortForm_;
  bool Leaves_;
  int Pos_ = 0;              // the cursor
  bool Structured_ = false;  // a tag, attribute or nesting line was written
  bool VerdictShown_ = false;
  bool Abandoned_ = false;   // the rest was shown as text after the verdict
  int Status_ = 0;           // the writer's last status
  std::u16string OpenNames_;  // names of the open elements, end to end
};

// Text of the widened data as data lines at `indent`.
void XmlFormatter::Data(int from, int count, long indent) {
  if (count <= 0) return;
  T_.Has(from + count - 1);
  Status_ = WriteDataLines(Call_.Context, Call_.Writer, Call_.User, Call_.BaseOffset, ShownIndent(Call_.Context, indent),
                           kMinimumWidth, T_.Chars(from), T_.Offsets(from), count);
}

// Everything from `from` to the end as data lines.
void XmlFormatter::Rest(int from, long indent) {
  int end = T_.Count();
  Data(from, end - from, indent);
  Pos_ = end;
}

// The well-formedness verdict, once, when the check found a fault.
void XmlFormatter::Verdict() {
  if (VerdictShown_) return;
  Check_.CheckTo(Pos_);
  if (Check_.Fault() == XmlFault::None) return;
  VerdictShown_ = true;
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "** XML Not well-formed ** Byte %ld: ",
                Call_.BaseOffset + static_cast<long>(T_.ByteOffset(Check_.FaultAt())));
  LineBuilder line;
  line.Ascii(prefix);
  line.Ascii(Check_.Reason());
  Status_ = Call_.Writer(Call_.User, &Call_.Context, line.Data(), line.Length());
}

// When the check found a fault at or before `last` (the end of the item
// that starts at `from`): the verdict, then the rest as text. True when cut.
bool XmlFormatter::CutAt(int from, int last, long indent) {
  if (VerdictShown_ || Abandoned_) return false;
  Check_.CheckTo(last);
  if (Check_.Fault() == XmlFault::None || Check_.FaultAt() > last) return false;
  Verdict();
  Structured_ = true;
  Rest(from, indent);
  Abandoned_ = true;
  return true;
}

// The next tag that is not a leaf: text before it, leaves and incomplete
// tags on the way are written here. False when the text is used up.
bool XmlFormatter::NextItem(long indent, XmlTag &tag) {
  while (true) {
    T_.Release(Pos_ < Check_.Position() ? Pos_ : Check_.Position());
    int less = T_.FindEither(Pos_, u'<', u'<');
    if (!T_.Has(less)) {
      int at = Pos_;
      while (at < less && IsXmlSpace(T_[at])) ++at;
      if (at < less) {
        Message("** XML Unexpected characters **");
        Data(Pos_, less - Pos_, indent);
      }
      Pos_ = less;
      return false;
    }
    int first = Pos_;
    int last = less;
    while (first < last && IsXmlSpace(T_[first])) ++first;
    while (last > first && IsXmlSpace(T_[last - 1])) --last;
    if (CutAt(first, less - 1, indent)) return false;
    Data(first, last - first, indent);
    Pos_ = less;
    if (!Text_.Read(less, ShortForm_, Leaves_, tag)) {
      // Only the "<" is taken; the rest of the would-be tag is read as text.
      Verdict();
      Data(less, 1, indent);
      Message("** XML Tag is incomplete **");
      Pos_ = less + 1;
      continue;
    }
    // A mismatched end tag is the layout's own message; any other fault
    // inside the tag cuts the layout before it.
    Check_.CheckTo(tag.End);
    bool mismatch = tag.IsEndTag && !tag.IsLeaf && Check_.Fault() == XmlFault::Mismatch &&
                    Check_.FaultAt() == tag.Start;
    if (!mismatch && CutAt(less, tag.End, indent)) return false;
    PrintTag(indent, tag);
    Pos_ = tag.End + 1;
    if (!tag.IsLeaf) return true;
  }
}

// A tag line: the whole extent in normal form; name, ":" and the leaf text
// or the attributes in short form, where comments, CDATA sections and the
// document type declaration stand whole.
void XmlFormatter::PrintTag(long indent, const XmlTag &tag) {
  Structured_ = true;
  if (ShortForm_ && !tag.IsComment && !tag.AsItStands) {
    if (tag.IsEndTag) return;
    LineBuilder line;
    if (Call_.Context.Offsets()) AppendOffsetPrefix(line, Call_.Context, Call_.BaseOffset + T_.ByteOffset(tag.Start));
    line.Blanks(ShownIndent(Call_.Context, indent));
    line.Wide(tag.Name.data(), static_cast<int>(tag.Name.size()));
    line.Char(u':');
    if (tag.IsLeaf) {
      line.Char(u' ');
      line.Wide(T_.Chars(tag.LeafText), tag.LeafTextLength);
    }
    Status_ = Call_.Writer(Call_.User, &Call_.Context, line.Data(), line.Length());
    if (!tag.IsLeaf) PrintAttributes(indent + 2, tag.Attributes, tag.AttributesEnd);
    return;
  }
  Data(tag.Start, tag.ExtentLength, tag.IsEndTag ? indent - 2 : indent);
}

// The attribute text of a short-form tag, cut into lines of the width at
// blanks (after them) and tabs (before them), and at every line break.
void XmlFormatter::PrintAttributes(long indent, int first, int end) {
  long capacity = static_cast<long>(Call_.Context.Width) - (Call_.Context.Offsets() ? 12 : 2) -
                  ShownIndent(Call_.Context, indent);
  if (capacity < 20) capacity = 20;
  int at = first;
  while (at < end) {
    if (T_[at] == u'\r') ++at;
    if (at < end && T_[at] == u'\n') ++at;
    if (at >= end) break;
    int breakAt = -1;
    int q = at;
    bool stopped = false;
    for (; q < end && q - at < capacity; ++q) {
      char16_t c = T_[q];
      if (c == u' ') {
        breakAt = q + 1;
      } else if (c == u'\n' || c == u'\r') {
        breakAt = q;
        stopped = true;
        break;
      } else if (c == u'\t' && q > at) {
        breakAt = q;  // a tab at the start of a line would make it empty
      }
    }
    int lineEnd = !stopped && q >= end ? end : breakAt >= 0 ? breakAt : q;
    Structured_ = true;
    Data(at, lineEnd - at, indent);
    at = lineEnd;  // a line always takes something, or stops at a line break skipped next
  }
}

// "Expected end tag" for an open element, then the rest as it stands.
void XmlFormatter::BadlyFormed(const OpenElement &open) {
  Verdict();
  Structured_ = true;
  LineBuilder line;
  line.Ascii("** XML Badly formed ** Expected end tag </");
  std::u16string_view name = NameOf(open);
  line.Wide(name.data(), static_cast<int>(name.size()));
  line.Char(u'>');
  line.Truncate(kNestingMessageMax);
  Status_ = Call_.Writer(Call_.User, &Call_.Context, line.Data(), line.Length());
  Rest(Pos_, open.Indent);
}

// The content of an open element and of every element opened inside it, up
// to the matching end tag. After a nesting error the rest is shown as it
// stands and every element still open reports its own missing end tag.
void XmlFormatter::ProcessElement(const XmlTag &first, long indent) {
  std::vector<OpenElement> open;
  Open(open, first.Name, first.NoChildren, indent);
  SkipSpace();
  while (!open.empty()) {
    const OpenElement &top = open.back();
    XmlTag tag;
    if (!More() || !NextItem(top.Indent, tag)) {
      if (!top.NoChildren && !Abandoned_) BadlyFormed(top);
      Close(open);
      continue;
    }
    if (tag.IsEndTag) {
      if (tag.Name != NameOf(top)) BadlyFormed(top);
      Close(open);
      continue;
    }
    if (tag.NoChildren || tag.IsComment) continue;
    long childIndent = top.Indent + 2;
    Open(open, tag.Name, false, childIndent);
    SkipSpace();
  }
}

// The top level: elements in turn; an end tag with text after it ends the
// formatting.
int XmlFormatter::Run(int indent) {
  while (More()) {
    XmlTag tag;
    if (!NextItem(indent, tag)) break;
    if (tag.IsComment) continue;
    if (!More()) break;
    if (tag.IsEndTag) {
      Message("** Unrecognised XML Format **");
      Rest(Pos_, indent);
      break;
    }
    ProcessElement(tag, indent + (tag.NoChildren ? 0 : 2));
  }
  // A text with no markup at all (empty, or blanks) gets no verdict.
  if (!Abandoned_ && Structured_) {
    Check_.CheckAll();
    Pos_ = T_.Count();
    Verdict();
  }
  if (!Structured_) {
    LineBuilder empty;
    Status_ = Call_.Writer(Call_.User, &Call_.Context, empty.Data(), 0);
  }
  return Status_;
}

}  // namespace

// See xml.h.
bool ReadXmlTag(std::u16string_view text, int at, bool shortForm, bool leaves, XmlTag &tag) {
  if (at < 0 || at >= static_cast<int>(text.size()) || text[static_cast<size_t>(at)] != u'<') {
    tag = XmlTag{};
    return false;
  }
  // The tag's name must outlive the reader: read over a copy kept with it.
  static std::unique_ptr<WideText> held;
  held = std::make_unique<WideText>(text);
  XmlText reader(*held);
  return reader.Read(at, shortForm, leaves, tag);
}

// See formatters.h. The body's own byte order mark, UTF-16 or EBCDIC bytes
// and XML declaration decide its character set; bytes that still do not
// decode are shown as unprintable characters and the layout goes on.
int FormatXml(const FormatterCall &call, const unsigned char *bytes, int length, int indent) {
  if (bytes == nullptr || length < 0) length = 0;
  XmlEncoding encoding = XmlBodyEncoding(bytes, length, call.Frame.Ccsid);
  bool entities = (call.Context.FlagsB & kBEntities) != 0;
  FormatterCall shifted = call;
  shifted.BaseOffset += encoding.Skip;
  WideText text(encoding.Ccsid, entities, length > 0 ? bytes + encoding.Skip : nullptr, length - encoding.Skip);
  XmlFormatter formatter(shifted, text, entities);
  return formatter.Run(indent);
}

}  // namespace formatters
