// The XML formatter: a tolerant pretty-printer that reads tags by scanning
// characters, checks only that end tags match their start tags, and shows
// what it cannot make sense of as plain text. Nesting is kept on an explicit
// stack and every search is bounded or remembered, so no input can make it
// recurse deeply or rescan the text over and over.
#include "formatters/xml.h"

#include <vector>

#include "formatters/formatters.h"

namespace formatters {

namespace {

constexpr int kLeafSpanMax = 200;   // longest "<b>text</b>" kept on one line
constexpr int kMinimumWidth = 20;   // shortest piece of a wrapped line
constexpr int kNestingMessageMax = 98;

bool IsXmlSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }
// What the extent of a tag takes in after its ">" (tabs are not).
bool IsTrailing(char16_t c) { return c == u'\n' || c == u'\r' || c == u' '; }
bool EndsName(char16_t c) { return IsXmlSpace(c) || c == u'!' || c == u'/' || c == u'>' || c == u'?'; }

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
  explicit XmlText(std::u16string_view text) : T_(text), N_(static_cast<int>(text.size())) {}
  bool Read(int at, bool shortForm, bool leaves, XmlTag &tag);

 private:
  // A remembered search: the first match at or after From is Result (-1 none).
  struct Memo {
    int From = -1;
    int Result = -1;
  };
  int CommentEnd(int from);
  int ClosingAfter(Closing need, int from);
  bool Closes(Closing need, int close) const;
  void Leaf(bool leaves, XmlTag &tag) const;

  std::u16string_view T_;
  int N_;
  Memo comment_;
  Memo closing_[kClosingKinds];
};

// The first "-" of the first "-->" at or after `from`, or -1.
int XmlText::CommentEnd(int from) {
  if (comment_.From >= 0 && from >= comment_.From && (comment_.Result < 0 || from <= comment_.Result)) {
    return comment_.Result;
  }
  comment_.From = from;
  comment_.Result = -1;
  for (int j = from; j + 2 < N_; ++j) {
    if (T_[j] == u'-' && T_[j + 1] == u'-' && T_[j + 2] == u'>') {
      comment_.Result = j;
      break;
    }
  }
  return comment_.Result;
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
  for (int k = from; k < N_; ++k) {
    if (T_[k] == u'>' && Closes(need, k)) {
      memo.Result = k;
      break;
    }
  }
  return memo.Result;
}

// The single-line leaf rule: a start tag followed by text and the next tag
// within 200 characters takes both in.
void XmlText::Leaf(bool leaves, XmlTag &tag) const {
  if (!leaves || tag.IsEndTag || tag.NoChildren || tag.IsComment) return;
  int limit = tag.Start + kLeafSpanMax < N_ ? tag.Start + kLeafSpanMax : N_;  // indexes inside the span
  int text = tag.End + 1;
  while (text < limit && IsXmlSpace(T_[text])) ++text;
  if (text >= limit || T_[text] == u'<') return;
  int less = text;
  while (less < limit && T_[less] != u'<') ++less;
  int end;
  if (less < limit) {
    int greater = less + 1;
    while (greater < limit && T_[greater] != u'>') ++greater;
    if (greater < limit) {
      end = greater;
    } else if (N_ <= limit) {
      end = N_ - 1;  // no ">" at all: the span runs to the end of the text
    } else {
      return;
    }
  } else if (N_ <= limit) {
    end = N_ - 1;
  } else {
    return;
  }
  tag.IsLeaf = true;
  tag.LeafText = text;
  tag.LeafTextLength = less - text;
  tag.End = end;
  tag.ExtentLength = end - tag.Start + 1;
}

// Reads the tag at `s`. See ReadXmlTag.
bool XmlText::Read(int s, bool shortForm, bool leaves, XmlTag &tag) {
  tag = XmlTag{};
  tag.Found = true;
  tag.Start = s;
  // Comments end only at "-->"; "<!-->" is already complete.
  if (N_ - s >= 4 && T_[s + 1] == u'!' && T_[s + 2] == u'-' && T_[s + 3] == u'-') {
    tag.IsComment = tag.NoChildren = true;
    int dash = CommentEnd(s + 2);
    if (dash < 0) return false;
    tag.End = dash + 2;
    tag.Attributes = tag.AttributesEnd = s + 1;
    tag.ExtentLength = tag.End - s + 1;
    return true;
  }
  int close = -1;
  for (int i = s + 1; i < N_; ++i) {
    if (T_[i] == u'>') {
      close = i;
      break;
    }
    if (T_[i] == u'<') break;
  }
  if (close < 0) return false;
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
      // A document type declaration is named after its root element.
      bool doctype = T_.substr(static_cast<size_t>(k), 7) == u"DOCTYPE";
      bool subset = false;
      int blank = -1;
      for (int i = k; i < close; ++i) {
        if (T_[i] == u'[') subset = true;
        if (T_[i] == u' ' && blank < 0) blank = i;
      }
      if (doctype && subset) need = kOneBracket;
      if (blank >= 0) k = blank + 1;
    }
  }
  while (k < close && IsXmlSpace(T_[k])) ++k;
  int name = k;
  while (k < close && !EndsName(T_[k])) ++k;
  tag.Name = T_.substr(static_cast<size_t>(name), static_cast<size_t>(k - name));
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
    while (end + 1 < N_ && IsTrailing(T_[end + 1])) ++end;
  }
  tag.End = end;
  tag.ExtentLength = end - s + 1;
  if (shortForm) {
    for (const ShortName &row : kXmlShortNames) {
      if (tag.Name == row.Short) {
        tag.Name = row.Long;
        break;
      }
    }
  }
  Leaf(leaves, tag);
  return true;
}

// One open element: its name, whether it needs an end tag, its children's indent.
struct OpenElement {
  std::u16string_view Name;
  bool NoChildren;
  long Indent;
};

// One run of the formatter over one widened text.
class XmlFormatter {
 public:
  XmlFormatter(const FormatterCall &call, WidenedText text)
      : Call_(call), T_(text.Chars), Offsets_(text.Offsets), N_(text.Count),
        Text_(std::u16string_view(text.Chars, static_cast<size_t>(text.Count))),
        ShortForm_((call.Context.FlagsA & kAXmlShort) != 0), Leaves_((call.Context.FlagsB & kBXmlLeaves) != 0) {}
  int Run(int indent);

 private:
  bool NextItem(long indent, XmlTag &tag);
  void PrintTag(long indent, const XmlTag &tag);
  void PrintAttributes(long indent, int first, int end);
  void ProcessElement(const XmlTag &open, long indent);
  void BadlyFormed(const OpenElement &open);
  void Data(int from, int count, long indent);
  void Message(std::string_view text) { Status_ = WriteFormatterMessage(Call_, text); }
  void SkipSpace() {
    while (Pos_ < N_ && IsXmlSpace(T_[Pos_])) ++Pos_;
  }

  const FormatterCall &Call_;
  const char16_t *T_;
  const int *Offsets_;
  int N_;
  XmlText Text_;
  bool ShortForm_;
  bool Leaves_;
  int Pos_ = 0;              // the cursor
  bool Structured_ = false;  // a tag, attribute or nesting line was written
  int Status_ = 0;           // the writer's last status
};

// Text of the widened data as data lines at `indent`.
void XmlFormatter::Data(int from, int count, long indent) {
  if (count <= 0) return;
  Status_ = WriteDataLines(Call_.Context, Call_.Writer, Call_.User, Call_.BaseOffset, ShownIndent(indent),
                           kMinimumWidth, T_ + from, Offsets_ + from, count);
}

// The next tag that is not a leaf: text before it, leaves and incomplete
// tags on the way are written here. False when the text is used up.
bool XmlFormatter::NextItem(long indent, XmlTag &tag) {
  while (true) {
    int less = Pos_;
    while (less < N_ && T_[less] != u'<') ++less;
    if (less >= N_) {
      int at = Pos_;
      while (at < N_ && IsXmlSpace(T_[at])) ++at;
      if (at < N_) {
        Message("** XML Unexpected characters **");
        Data(Pos_, N_ - Pos_, indent);
      }
      Pos_ = N_;
      return false;
    }
    int first = Pos_;
    int last = less;
    while (first < last && IsXmlSpace(T_[first])) ++first;
    while (last > first && IsXmlSpace(T_[last - 1])) --last;
    Data(first, last - first, indent);
    Pos_ = less;
    if (!Text_.Read(less, ShortForm_, Leaves_, tag)) {
      // Only the "<" is taken; the rest of the would-be tag is read as text.
      Data(less, 1, indent);
      Message("** XML Tag is incomplete **");
      Pos_ = less + 1;
      continue;
    }
    PrintTag(indent, tag);
    Pos_ = tag.End + 1;
    if (!tag.IsLeaf) return true;
  }
}

// A tag line: the whole extent in normal form; name, ":" and the leaf text
// or the attributes in short form.
void XmlFormatter::PrintTag(long indent, const XmlTag &tag) {
  Structured_ = true;
  if (ShortForm_ && !tag.IsComment) {
    if (tag.IsEndTag) return;
    LineBuilder line;
    if (Call_.Context.Offsets()) AppendOffsetPrefix(line, Call_.Context, Call_.BaseOffset + Offsets_[tag.Start]);
    line.Blanks(ShownIndent(indent));
    line.Wide(tag.Name.data(), static_cast<int>(tag.Name.size()));
    line.Char(u':');
    if (tag.IsLeaf) {
      line.Char(u' ');
      line.Wide(T_ + tag.LeafText, tag.LeafTextLength);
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
  long capacity = static_cast<long>(Call_.Context.Width) - (Call_.Context.Offsets() ? 12 : 2) - ShownIndent(indent);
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
  Structured_ = true;
  LineBuilder line;
  line.Ascii("** XML Badly formed ** Expected end tag </");
  line.Wide(open.Name.data(), static_cast<int>(open.Name.size()));
  line.Char(u'>');
  line.Truncate(kNestingMessageMax);
  Status_ = Call_.Writer(Call_.User, &Call_.Context, line.Data(), line.Length());
  Data(Pos_, N_ - Pos_, open.Indent);
  Pos_ = N_;
}

// The content of an open element and of every element opened inside it, up
// to the matching end tag. After a nesting error the rest is shown as it
// stands and every element still open reports its own missing end tag.
void XmlFormatter::ProcessElement(const XmlTag &first, long indent) {
  std::vector<OpenElement> open;
  open.push_back({first.Name, first.NoChildren, indent});
  SkipSpace();
  while (!open.empty()) {
    OpenElement top = open.back();
    XmlTag tag;
    if (Pos_ >= N_ || !NextItem(top.Indent, tag)) {
      if (!top.NoChildren) BadlyFormed(top);
      open.pop_back();
      continue;
    }
    if (tag.IsEndTag) {
      if (tag.Name != top.Name) BadlyFormed(top);
      open.pop_back();
      continue;
    }
    if (tag.NoChildren || tag.IsComment) continue;
    open.push_back({tag.Name, false, top.Indent + 2});
    SkipSpace();
  }
}

// The top level: elements in turn; an end tag with text after it ends the
// formatting.
int XmlFormatter::Run(int indent) {
  while (Pos_ < N_) {
    XmlTag tag;
    if (!NextItem(indent, tag)) break;
    if (tag.IsComment) continue;
    if (Pos_ >= N_) break;
    if (tag.IsEndTag) {
      Message("** Unrecognised XML Format **");
      Data(Pos_, N_ - Pos_, indent);
      Pos_ = N_;
      break;
    }
    ProcessElement(tag, indent + (tag.NoChildren ? 0 : 2));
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
  XmlText reader(text);
  return reader.Read(at, shortForm, leaves, tag);
}

// See formatters.h. Widening stops at the first character that does not
// convert; the rest of the data is not shown.
int FormatXml(const FormatterCall &call, const unsigned char *bytes, int length, int indent) {
  WidenedText text;
  if (bytes != nullptr && length > 0) text = WidenText(call.Frame.Ccsid, WideningOptions(call.Context, false), bytes, length);
  XmlFormatter formatter(call, text);
  return formatter.Run(indent);
}

}  // namespace formatters
