// The JSON reader: recursive descent over the text, bounded in depth.
#include "client/json.h"

#include "core/utf8.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace pelkqm::client {

// The scan stops at the first match, so {"a":1,"a":2} gives 1 for "a". The pointer aims into
// Members and is good only while that vector is left alone.
const JsonValue *JsonValue::Find(std::string_view key) const {
  if (Kind != JsonKind::Object) return nullptr;
  for (const JsonMember &m : Members) {
    if (m.Key == key) return &m.Value;
  }
  return nullptr;
}

namespace {

// The methods share the position P_ and the message Error_. A grammar method that returns false
// has set Error_ and leaves P_ near the fault, so Document can name the line. Take is the
// exception: its false only means that another character comes next.
class Parser {
 public:
  explicit Parser(std::string_view t) : T_(t) {}

  bool Document(JsonValue &out, std::string &error) {
    // The comma operator skips white space after the value before the end of the text is tested.
    bool ok = Value(out, 0) && (Space(), P_ == T_.size() || Fail("text after the end of the document"));
    if (!ok) error = "line " + std::to_string(Line()) + ": " + Error_;
    return ok;
  }

 private:
  bool Fail(const char *what) {
    // The first message stays. When the second half of a surrogate pair has a bad digit, Hex4 has
    // already set its message, and the surrogate message that follows is dropped.
    if (Error_.empty()) Error_ = what;
    return false;
  }
  size_t Line() const {
    size_t n = 1;
    for (size_t i = 0; i < P_ && i < T_.size(); ++i) n += T_[i] == '\n';
    return n;
  }
  void Space() {
    while (P_ < T_.size() && (T_[P_] == ' ' || T_[P_] == '\t' || T_[P_] == '\n' || T_[P_] == '\r')) ++P_;
  }
  bool Take(char c) {
    Space();
    if (P_ < T_.size() && T_[P_] == c) {
      ++P_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    // The substr cannot throw, as Value has checked that P_ is inside the text. Only the word's
    // own letters are compared: "truex" passes here and the caller then refuses the "x".
    if (T_.substr(P_, w.size()) != w) return Fail("unknown word");
    P_ += w.size();
    return true;
  }

  bool Value(JsonValue &v, size_t depth) {
    // The document's own value has depth 0, so 64 nested arrays pass and the 65th fails. This
    // bounds the recursion, and with it the stack a hostile or broken file can use.
    if (depth >= kJsonMaxDepth) return Fail("nested too deeply");
    Space();
    if (P_ >= T_.size()) return Fail("unexpected end of the text");
    switch (T_[P_]) {
      case '{': return Object(v, depth);
      case '[': return Array(v, depth);
      case '"': v.Kind = JsonKind::String; return String(v.Text);
      case 't': v.Kind = JsonKind::Bool; v.Bool = true; return Word("true");
      case 'f': v.Kind = JsonKind::Bool; v.Bool = false; return Word("false");
      case 'n': v.Kind = JsonKind::Null; return Word("null");
      // Any other character lands here as well, and Number then answers "a value expected".
      default: return Number(v);
    }
  }

  bool Object(JsonValue &v, size_t depth) {
    v.Kind = JsonKind::Object;
    ++P_;
    if (Take('}')) return true;
    for (;;) {
      Space();
      std::string key;
      if (P_ >= T_.size() || T_[P_] != '"') return Fail("a member name in double quotes expected");
      if (!String(key)) return false;
      if (!Take(':')) return Fail("':' expected after a member name");
      // The member is added first and its value is read in place. The reference stays valid
      // because the recursion adds only to lists below that value. Duplicate keys are all kept.
      v.Members.push_back({std::move(key), JsonValue{}});
      if (!Value(v.Members.back().Value, depth + 1)) return false;
      if (Take('}')) return true;
      if (!Take(',')) return Fail("',' or '}' expected");
      if (Take('}')) return true;  // a trailing comma
    }
  }

  bool Array(JsonValue &v, size_t depth) {
    v.Kind = JsonKind::Array;
    ++P_;
    if (Take(']')) return true;
    for (;;) {
      v.Items.emplace_back();
      if (!Value(v.Items.back(), depth + 1)) return false;
      if (Take(']')) return true;
      if (!Take(',')) return Fail("',' or ']' expected");
      // This accepts [1,] but not [,], because after the opening bracket Value has to read an item
      // first.
      if (Take(']')) return true;
    }
  }

  bool Number(JsonValue &v) {
    size_t start = P_;
    if (P_ < T_.size() && T_[P_] == '-') ++P_;
    // At least one digit is required, so "-", "1." and "1e" are refused before strtod sees them.
    auto digits = [&] {
      size_t from = P_;
      while (P_ < T_.size() && T_[P_] >= '0' && T_[P_] <= '9') ++P_;
      return P_ > from;
    };
    if (!digits()) return Fail("a value expected");
    if (P_ < T_.size() && T_[P_] == '.') {
      ++P_;
      if (!digits()) return Fail("digits expected after '.'");
    }
    if (P_ < T_.size() && (T_[P_] == 'e' || T_[P_] == 'E')) {
      ++P_;
      if (P_ < T_.size() && (T_[P_] == '+' || T_[P_] == '-')) ++P_;
      if (!digits()) return Fail("digits expected in the exponent");
    }
    // strtod needs a terminated string, which a view into the text is not.
    std::string text(T_.substr(start, P_ - start));
    errno = 0;
    v.Kind = JsonKind::Number;
    v.Number = std::strtod(text.c_str(), nullptr);
    // errno was cleared above because strtod does not clear it. A number such as 1e999 ends here.
    if (errno == ERANGE) return Fail("number out of range");
    return true;
  }


  bool Hex4(uint32_t &cp) {
    // P_ does not pass the end of the text, so the unsigned subtraction cannot wrap.
    if (T_.size() - P_ < 4) return Fail("four hexadecimal digits expected after \\u");
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      char c = T_[P_++];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return Fail("four hexadecimal digits expected after \\u");
      cp = cp * 16 + static_cast<uint32_t>(d);
    }
    return true;
  }

  bool String(std::string &out) {
    ++P_;  // the opening quote
    for (;;) {
      if (P_ >= T_.size()) return Fail("a string is not closed");
      char c = T_[P_++];
      if (c == '"') return true;
      // The cast keeps bytes from 0x80 up, which may be negative as char, from being refused. They
      // are copied to the output as they stand.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (P_ >= T_.size()) return Fail("a string is not closed");
      char e = T_[P_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(cp)) return false;
          // Two escapes make one character: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t low;
            if (T_.substr(P_, 2) != "\\u") return Fail("an unpaired surrogate in a string");
            P_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return Fail("an unpaired surrogate in a string");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            return Fail("an unpaired surrogate in a string");
          }
          AppendUtf8(out, cp);
          break;
        }
        default: return Fail("an unknown escape in a string");
      }
    }
  }

  std::string_view T_;
  size_t P_ = 0;
  std::string Error_;
};

}  // namespace

bool ParseJson(std::string_view text, JsonValue &out, std::string &error) {
  // Nothing of an earlier document remains in out. After a fault it can hold the part of the tree
  // read so far.
  out = JsonValue{};
  if (text.size() > kJsonMaxText) {
    error = "the text is larger than " + std::to_string(kJsonMaxText) + " bytes";
    return false;
  }
  return Parser(text).Document(out, error);
}

}  // namespace pelkqm::client
