// The JSON formatter: cuts the text at its structural characters outside
// strings and indents by counting brackets, in one pass and without
// recursion. A check of the JSON grammar runs just ahead of the layout; at
// the first thing it does not accept the display says so and shows the rest
// as text.
#include "formatters/json.h"

#include <cstdio>
#include <string>

#include "formatters/formatters.h"
#include "formatters/wide_text.h"

namespace formatters {

namespace {

constexpr int kOneLineMax = 60;  // a container closed within this many characters stays on one line

bool IsStructural(char16_t c) { return c == u'{' || c == u'}' || c == u'[' || c == u']' || c == u','; }
bool IsJsonSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// The reading state of the formatter.
struct JsonCursor {
  long Indent = 0;   // indentation of the next chunk, in blanks
  int Position = 0;  // first character of the next chunk
};

// The end of the string whose opening quote stands just before `from`:
// the index of its closing quote, or `limit` (or the end of the text) when
// it does not close before. A backslash escapes the character after it.
int StringEnd(WideText &t, int from, int limit) {
  int i = from;
  while (true) {
    int q = t.FindEither(i, u'"', u'\\', limit);
    if (q >= limit || !t.Has(q) || t[q] == u'"') return q;
    i = q + 2;
    if (i >= limit) return limit;
  }
}

// The next structural character outside strings from `from` (outside a
// string), before `limit` when it is not -1; -1 when there is none.
int NextStructural(WideText &t, int from, int limit) {
  int bound = limit < 0 ? 0x7FFFFFFF : limit;
  for (int i = from; i < bound && t.Has(i); ++i) {
    char16_t c = t[i];
    if (c == u'"') {
      i = StringEnd(t, i + 1, bound);
      if (i >= bound || !t.Has(i)) return -1;
    } else if (IsStructural(c)) {
      return i;
    }
  }
  return -1;
}

// After the closer at `at`: the comma that follows it past blanks, or the closer.
int TakeComma(WideText &t, int at) {
  int k = at + 1;
  while (t.Has(k) && t[k] == u' ') ++k;
  return t.Has(k) && t[k] == u',' ? k : at;
}

// The last character of the next chunk, or -1 when the text is used up;
// `depth` receives the change of nesting that follows the chunk.
int NextJsonChunk(WideText &t, JsonCursor &cursor, long &depth) {
  depth = 0;
  int p = cursor.Position;
  if (!t.Has(p)) return -1;
  int s = NextStructural(t, p, -1);
  int last;
  if (s < 0) {
    last = t.Count() - 1;
  } else {
    char16_t c = t[s];
    if (c == u'}' || c == u']') {
      last = s == p ? TakeComma(t, s) : s - 1;
    } else if (c == u'{' || c == u'[') {
      char16_t closer = c == u'{' ? u'}' : u']';
      int limit = s + kOneLineMax + 1;
      last = s;
      int q = NextStructural(t, s + 1, limit);
      while (q >= 0) {
        char16_t d = t[q];
        if (d == closer) {
          last = TakeComma(t, q);
          break;
        }
        if (d != u']') break;  // a comma, an opener or a "}" that does not match
        q = NextStructural(t, q + 1, limit);
      }
    } else {
      last = s;
    }
  }
  // Brackets inside strings do not count.
  long sum = 0;
  for (int i = p; i <= last; ++i) {
    char16_t c = t[i];
    if (c == u'"') {
      i = StringEnd(t, i + 1, last + 1);
    } else if (c == u'{' || c == u'[') {
      ++sum;
    } else if (c == u'}' || c == u']') {
      --sum;
    }
  }
  if (sum < 0) {
    cursor.Indent += 2 * sum;
    if (cursor.Indent < 0) cursor.Indent = 0;
  } else {
    depth = sum;
  }
  return last;
}

// Runs the chunking over the text, handing each chunk to `emit`, which
// returns false to stop.
template <class Emit>
void ForEachChunk(WideText &t, Emit emit) {
  JsonCursor cursor;
  long depth = 0;
  int last;
  while ((last = NextJsonChunk(t, cursor, depth)) >= 0) {
    if (!emit(cursor.Position, last - cursor.Position + 1, cursor.Indent)) return;
    cursor.Indent += 2 * depth;
    if (cursor.Indent < 0) cursor.Indent = 0;
    cursor.Position = last + 1;
  }
}

// The check of the JSON grammar (RFC 8259), a token at a time.
class JsonChecker {
 public:
  explicit JsonChecker(WideText &text) : T_(text) {}
  // Checks every token that begins at or before `upTo`.
  void CheckTo(int upTo);
  bool Broken() const { return !Reason_.empty(); }
  int FaultAt() const { return FaultAt_; }
  const std::string &Reason() const { return Reason_; }
  int Position() const { return Pos_; }

 private:
  enum class Want { Value, ValueOrClose, Key, KeyOrClose, Colon, CommaOrClose, Nothing };
  void Fail(int at, const char *reason) {
    FaultAt_ = at;
    Reason_ = reason;
  }
  void Token();
  void AfterValue() { Want_ = Open_.empty() ? Want::Nothing : Want::CommaOrClose; }
  bool String();
  bool Number();
  bool Literal();
  bool Delimited(int at) { return !T_.Has(at) || IsJsonSpace(T_[at]) || IsStructural(T_[at]) || T_[at] == u':'; }

  WideText &T_;
  int Pos_ = 0;
  std::u16string Open_;  // "{" and "[" of the open containers
  Want Want_ = Want::Value;
  bool Ended_ = false;
  int FaultAt_ = 0;
  std::string Reason_;
};

void JsonChecker::CheckTo(int upTo) {
  while (!Broken() && !Ended_ && Pos_ <= upTo) {
    while (T_.Has(Pos_) && IsJsonSpace(T_[Pos_])) ++Pos_;
    if (!T_.Has(Pos_)) {
      Ended_ = true;
      if (Want_ != Want::Nothing) Fail(Pos_, Pos_ == 0 ? "there is no JSON value" : "the data ends inside the JSON value");
      return;
    }
    Token();
  }
}

void JsonChecker::Token() {
  int at = Pos_;
  char16_t c = T_[at];
  switch (Want_) {
    case Want::Nothing:
      return Fail(at, "text after the JSON value");
    case Want::Colon:
      if (c != u':') return Fail(at, "':' expected after the object key");
      ++Pos_;
      Want_ = Want::Value;
      return;
    case Want::CommaOrClose:
      if (c == u',') {
        ++Pos_;
        Want_ = Open_.back() == u'{' ? Want::Key : Want::Value;
        return;
      }
      if ((c == u'}' && Open_.back() == u'{') || (c == u']' && Open_.back() == u'[')) {
        ++Pos_;
        Open_.pop_back();
        return AfterValue();
      }
      return Fail(at, Open_.back() == u'{' ? "',' or '}' expected" : "',' or ']' expected");
    case Want::Key:
    case Want::KeyOrClose:
      if (c == u'}' && Want_ == Want::KeyOrClose) {
        ++Pos_;
        Open_.pop_back();
        return AfterValue();
      }
      if (c != u'"') return Fail(at, "object key is not a quoted string");
      if (String()) Want_ = Want::Colon;
      return;
    case Want::Value:
    case Want::ValueOrClose:
      if (c == u']' && Want_ == Want::ValueOrClose) {
        ++Pos_;
        Open_.pop_back();
        return AfterValue();
      }
      if (c == u'{' || c == u'[') {
        ++Pos_;
        Open_.push_back(c);
        Want_ = c == u'{' ? Want::KeyOrClose : Want::ValueOrClose;
        return;
      }
      if ((c == u'"' && String()) || ((c == u'-' || (c >= u'0' && c <= u'9')) && Number()) ||
          ((c == u't' || c == u'f' || c == u'n') && Literal())) {
        return AfterValue();
      }
      if (!Broken()) Fail(at, "a value is expected");
      return;
  }
}

// A string at its opening quote; false (with the fault) when it is broken.
bool JsonChecker::String() {
  int start = Pos_;
  auto special = [](char16_t c) { return c == u'"' || c == u'\\' || c < 0x20; };
  for (int i = T_.Scan(Pos_ + 1, special); T_.Has(i); i = T_.Scan(i + 1, special)) {
    char16_t c = T_[i];
    if (c == u'"') {
      Pos_ = i + 1;
      return true;
    }
    if (c < 0x20) {
      Fail(i, "control character inside a string");
      return false;
    }
    if (c != u'\\') continue;
    if (!T_.Has(i + 1)) break;
    char16_t e = T_[++i];
    if (e == u'u') {
      for (int k = 1; k <= 4; ++k) {
        char16_t h = T_.Has(i + k) ? T_[i + k] : u' ';
        bool hex = (h >= u'0' && h <= u'9') || (h >= u'a' && h <= u'f') || (h >= u'A' && h <= u'F');
        if (!hex) {
          Fail(i - 1, "'\\u' is not followed by four hexadecimal digits");
          return false;
        }
      }
      i += 4;
    } else if (std::u16string_view(u"\"\\/bfnrt").find(e) == std::u16string_view::npos) {
      Fail(i - 1, "unknown escape in a string");
      return false;
    }
  }
  Fail(start, "string not closed");
  return false;
}

// A number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool JsonChecker::Number() {
  int i = Pos_;
  auto digit = [&](int k) { return T_.Has(k) && T_[k] >= u'0' && T_[k] <= u'9'; };
  if (T_[i] == u'-') ++i;
  if (!digit(i)) return Fail(Pos_, "malformed number"), false;
  if (T_[i] == u'0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (T_.Has(i) && T_[i] == u'.') {
    ++i;
    if (!digit(i)) return Fail(Pos_, "malformed number"), false;
    while (digit(i)) ++i;
  }
  if (T_.Has(i) && (T_[i] == u'e' || T_[i] == u'E')) {
    ++i;
    if (T_.Has(i) && (T_[i] == u'+' || T_[i] == u'-')) ++i;
    if (!digit(i)) return Fail(Pos_, "malformed number"), false;
    while (digit(i)) ++i;
  }
  if (!Delimited(i)) return Fail(Pos_, "malformed number"), false;
  Pos_ = i;
  return true;
}

// true, false or null.
bool JsonChecker::Literal() {
  for (std::u16string_view word : {std::u16string_view(u"true"), std::u16string_view(u"false"), std::u16string_view(u"null")}) {
    if (T_[Pos_] != word[0]) continue;
    int n = static_cast<int>(word.size());
    bool same = true;
    for (int k = 0; k < n && same; ++k) same = T_.Has(Pos_ + k) && T_[Pos_ + k] == word[static_cast<size_t>(k)];
    if (same && Delimited(Pos_ + n)) {
      Pos_ += n;
      return true;
    }
  }
  Fail(Pos_, "a value is expected");
  return false;
}

}  // namespace

// See json.h.
std::vector<JsonLine> JsonChunks(std::u16string_view text) {
  std::vector<JsonLine> lines;
  WideText t(text);
  ForEachChunk(t, [&](int at, int count, long indent) {
    lines.push_back({std::u16string(text.substr(static_cast<size_t>(at), static_cast<size_t>(count))), indent});
    return true;
  });
  return lines;
}

// See formatters.h. Offsets on JSON lines count from the first byte of the
// JSON data.
int FormatJson(const FormatterCall &call, const unsigned char *bytes, int length) {
  if (bytes == nullptr || length <= 0) return 0;
  WideText t(call.Frame.Ccsid, (call.Context.FlagsB & kBEntities) != 0, bytes, length);
  JsonChecker check(t);
  int status = 0;
  auto write = [&](int at, int count, long indent) {
    t.Has(at + count - 1);
    status = WriteDataLines(call.Context, call.Writer, call.User, 0, ShownIndent(call.Context, indent), 1, t.Chars(at),
                            t.Offsets(at), count);
  };
  bool cut = false;
  ForEachChunk(t, [&](int at, int count, long indent) {
    t.Release(at < check.Position() ? at : check.Position());
    check.CheckTo(at + count - 1);
    if (check.Broken() && check.FaultAt() <= at + count - 1) {
      cut = true;
      char verdict[160];
      std::snprintf(verdict, sizeof verdict, "** JSON Not well-formed ** Byte %d: %s", t.ByteOffset(check.FaultAt()),
                    check.Reason().c_str());
      status = WriteFormatterMessage(call, verdict);
      write(at, t.Count() - at, indent);
      return false;
    }
    write(at, count, indent);
    return true;
  });
  if (!cut) {
    check.CheckTo(t.Count());
    if (check.Broken()) {
      char verdict[160];
      std::snprintf(verdict, sizeof verdict, "** JSON Not well-formed ** Byte %d: %s", t.ByteOffset(check.FaultAt()),
                    check.Reason().c_str());
      status = WriteFormatterMessage(call, verdict);
    }
  }
  return status;
}

}  // namespace formatters
