/*
 * Turns a selection string, an SQL-like condition over descriptor fields and message properties,
 * into a tree and evaluates it against messages. ParseSelector runs Parser, which pulls tokens one
 * by one from Lexer and appends Nodes to a SelectorTree, children before parents; Selects walks
 * the finished tree with Evaluator. Logic is three-valued: an absent property or mismatched types
 * give Null, and a message is selected only when the root comes out true. A Selector without a
 * tree selects everything, which is how blank and constantly true conditions are kept.
 * SelectorIndex extracts an identifier that a matching message must have.
 */
#include "core/selector.h"

#include "core/properties.h"
#include "core/store.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace pelkqm {

namespace {

// ---- Values ----

struct Value {
  // Null is SQL's "unknown", not an error: operators pass it on, and at the root it means the
  // message is not selected.
  enum class Kind : uint8_t { Null, Bool, Int, Float, String, Bytes };
  // K tells which of the members below holds the value; the others keep their defaults. The
  // exception is HasHex, which can be set beside an Int or, for a literal over 16 digits, beside a
  // Null.
  Kind K = Kind::Null;
  bool B = false;
  int64_t I = 0;
  double D = 0;
  std::string S;        // String (UTF-8) or Bytes
  bool HasHex = false;  // an Int written 0x..., whose digits are also a byte string
  std::string Hex;      // those bytes
  bool IsNumber() const { return K == Kind::Int || K == Kind::Float; }
  // Call it after IsNumber: for other kinds it returns the unused D. An Int beyond 2^53 may be
  // rounded, so two Ints are compared as integers instead.
  double AsDouble() const { return K == Kind::Int ? static_cast<double>(I) : D; }
};

Value Null() { return {}; }
Value Bool(bool b) {
  Value v;
  v.K = Value::Kind::Bool;
  v.B = b;
  return v;
}
Value Int(int64_t i) {
  Value v;
  v.K = Value::Kind::Int;
  v.I = i;
  return v;
}
Value Float(double d) {
  Value v;
  v.K = Value::Kind::Float;
  v.D = d;
  return v;
}
// Also builds Bytes values, which share S with texts; the kind decides whether later comparisons
// treat S as characters or as raw bytes.
Value Text(std::string s, Value::Kind k = Value::Kind::String) {
  Value v;
  v.K = k;
  v.S = std::move(s);
  return v;
}

// ---- The fields of the message descriptor a selector can name ----

enum class FieldType : uint8_t { Long, Chars, Bytes, Backout, Persistence, Timestamp, Expiration, Redelivered,
                                 DeliveryCount };

// One selectable name and where its bytes lie in the MQMD. Type tells FieldValue how to read them;
// for the backout, redelivery and delivery count types the value comes from SelectorInput and
// Offset is not used to read it.
struct MdField {
  std::string_view Name;
  FieldType Type;
  size_t Offset;
  size_t Size;
};

// The stringized member name becomes the selector name, so PELK_MD(Priority, Long) makes a row
// named "Root.MQMD.Priority" with the offset and size of MQMD::Priority.
#define PELK_MD(name, type) {"Root.MQMD." #name, FieldType::type, offsetof(MQMD, name), sizeof(MQMD::name)}
#define PELK_JMS(jms, type, field) {jms, FieldType::type, offsetof(MQMD, field), sizeof(MQMD::field)}

// Node::Field holds a row number of this table. Two names may share one descriptor field, as
// Root.MQMD.MsgId and JMSMessageID do, so code that cares about the field itself compares offsets,
// not rows or names.
constexpr MdField kMdFields[] = {
    PELK_MD(Report, Long),           PELK_MD(MsgType, Long),          PELK_MD(Expiry, Long),
    PELK_MD(Feedback, Long),         PELK_MD(Encoding, Long),         PELK_MD(CodedCharSetId, Long),
    PELK_MD(Format, Chars),          PELK_MD(Priority, Long),         PELK_MD(Persistence, Long),
    PELK_MD(MsgId, Bytes),           PELK_MD(CorrelId, Bytes),        PELK_MD(BackoutCount, Backout),
    PELK_MD(ReplyToQ, Chars),        PELK_MD(ReplyToQMgr, Chars),     PELK_MD(UserIdentifier, Chars),
    PELK_MD(AccountingToken, Bytes), PELK_MD(ApplIdentityData, Chars), PELK_MD(PutApplType, Long),
    PELK_MD(PutApplName, Chars),     PELK_MD(PutDate, Chars),         PELK_MD(PutTime, Chars),
    PELK_MD(ApplOriginData, Chars),  PELK_MD(GroupId, Bytes),         PELK_MD(MsgSeqNumber, Long),
    PELK_MD(Offset, Long),           PELK_MD(MsgFlags, Long),         PELK_MD(OriginalLength, Long),
    // The JMS header fields that live in the descriptor.
    PELK_JMS("JMSPriority", Long, Priority),
    PELK_JMS("JMSDeliveryMode", Persistence, Persistence),
    PELK_JMS("JMSMessageID", Bytes, MsgId),
    PELK_JMS("JMSCorrelationID", Bytes, CorrelId),
    PELK_JMS("JMSTimestamp", Timestamp, PutDate),
    PELK_JMS("JMSExpiration", Expiration, Expiry),
    PELK_JMS("JMSRedelivered", Redelivered, BackoutCount),
    PELK_JMS("JMSXDeliveryCount", DeliveryCount, BackoutCount),
    PELK_JMS("JMSXUserID", Chars, UserIdentifier),
    PELK_JMS("JMSXAppID", Chars, PutApplName),
    PELK_JMS("JMSXGroupID", Bytes, GroupId),
    PELK_JMS("JMSXGroupSeq", Long, MsgSeqNumber),
};

#undef PELK_MD
#undef PELK_JMS

// The comparison is exact, unlike that of keywords: "jmspriority" is not found here and goes on to
// be treated as a property name.
int FieldIndex(std::string_view name) {
  for (size_t i = 0; i < std::size(kMdFields); ++i) {
    if (kMdFields[i].Name == name) return static_cast<int>(i);
  }
  return -1;
}

// GroupId and AccountingToken are Bytes fields as well, hence the offset test. It accepts the JMS
// names too, since they have the same offsets.
bool IsIdField(int field) {
  return field >= 0 && kMdFields[field].Type == FieldType::Bytes &&
         (kMdFields[field].Offset == offsetof(MQMD, MsgId) || kMdFields[field].Offset == offsetof(MQMD, CorrelId));
}

// A field may be ended by a null or padded with blanks to its full width; both forms give the same
// text, so a selector need not write the padding.
std::string Trimmed(const char *p, size_t n) {
  size_t len = strnlen(p, n);
  while (len > 0 && p[len - 1] == ' ') --len;
  return std::string(p, len);
}

// Gives -1 as soon as a character is not a digit, blanks included, so an unset date field is told
// apart from zero. With the 2 and 4 digits used here v cannot overflow.
int Digits(const char *p, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// Days since 1970-01-01 of a civil date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so that a leap day falls at its end: January and February
  // belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. For 1970-01-01 the shifted year is 1969, which gives era
  // 4 and year 369 of that era.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March, with 153 days in every five months from March: for 1 January (153 * 10 +
  // 2) / 5 + 0 = 306.
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  // Continuing with 1970-01-01: 369 * 365 + 92 - 3 + 306 = 135080, and 4 * 146097 + 135080 -
  // 719468 = 0.
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// PutDate and PutTime (GMT) as milliseconds since the epoch; NULL when
// they are not digits.
Value PutTimestamp(const MQMD &md) {
  int y = Digits(md.PutDate, 4), mo = Digits(md.PutDate + 4, 2), d = Digits(md.PutDate + 6, 2);
  int h = Digits(md.PutTime, 2), mi = Digits(md.PutTime + 2, 2), s = Digits(md.PutTime + 4, 2),
      cs = Digits(md.PutTime + 6, 2);
  // Digits gives -1 for anything unreadable, which these tests catch together with months and days
  // out of range; the month must be 1 to 12 before DaysFromCivil can work with it.
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || mi < 0 || s < 0 || cs < 0) return Null();
  int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  // PutTime ends in hundredths of a second, hence cs * 10. Date 19700102 with time 00000150 gives
  // 86400000 + 1000 + 500 = 86401500.
  return Int((((days * 24 + h) * 60 + mi) * 60 + s) * 1000 + cs * 10);
}

// Reads one table row out of the message as a Value. field must be a valid row number, as
// FieldIndex returns it when it finds the name.
Value FieldValue(int field, const SelectorInput &in) {
  const MdField &f = kMdFields[field];
  const char *p = reinterpret_cast<const char *>(&in.Md) + f.Offset;
  MQLONG l = 0;
  // Copied rather than cast, since p is a plain byte pointer. A character field of the same size,
  // ApplOriginData, is loaded as well, but its case below ignores l.
  if (f.Size == sizeof(MQLONG)) std::memcpy(&l, p, sizeof l);
  switch (f.Type) {
    case FieldType::Long: return Int(l);
    case FieldType::Chars: return Text(Trimmed(p, f.Size));
    // The full width is kept, nulls and blanks included, because identifiers are compared byte for
    // byte.
    case FieldType::Bytes: return Text(std::string(p, f.Size), Value::Kind::Bytes);
    // The count comes from the input and not from the descriptor's BackoutCount, and so do the two
    // types derived from it below.
    case FieldType::Backout: return Int(in.BackoutCount);
    // JMSDeliveryMode is a text in selectors while Root.MQMD.Persistence stays a number. Any value
    // other than MQPER_PERSISTENT reads as NON_PERSISTENT.
    case FieldType::Persistence: return Text(l == MQPER_PERSISTENT ? "PERSISTENT" : "NON_PERSISTENT");
    case FieldType::Timestamp: return PutTimestamp(in.Md);
    case FieldType::Expiration: {
      // Tested before the put time is looked at, so an unlimited message yields 0 even if its date
      // is unreadable.
      if (in.Md.Expiry == MQEI_UNLIMITED) return Int(0);
      Value put = PutTimestamp(in.Md);
      // Expiry counts tenths of a second: 600 adds 60000 ms to the put time. Without a readable
      // put time the result is Null.
      return put.K == Value::Kind::Null ? put : Int(put.I + static_cast<int64_t>(in.Md.Expiry) * 100);
    }
    case FieldType::Redelivered: return Bool(in.BackoutCount > 0);
    // Counts the delivery under way, so a message that was never backed out has 1.
    case FieldType::DeliveryCount: return Int(static_cast<int64_t>(in.BackoutCount) + 1);
  }
  return Null();
}

// Folds the property types into the few kinds the evaluator knows, so INT8 and INT64 values
// compare directly. A type not listed becomes Null, the same as an absent property.
Value FromProperty(const PropertyValue &p) {
  switch (p.Type) {
    case MQTYPE_BOOLEAN: return Bool(p.Int != 0);
    case MQTYPE_INT8:
    case MQTYPE_INT16:
    case MQTYPE_INT32:
    case MQTYPE_INT64: return Int(p.Int);
    case MQTYPE_FLOAT32:
    case MQTYPE_FLOAT64: return Float(p.Float);
    case MQTYPE_STRING: return Text(p.Bytes);
    case MQTYPE_BYTE_STRING: return Text(p.Bytes, Value::Kind::Bytes);
    default: return Null();
  }
}

// ---- The tree ----

enum class Op : uint8_t { Literal, Field, Property, Not, And, Or, Compare, Arith, Neg, Between, In, Like, IsNull };

// What a node yields, as far as the parser can tell: Any for identifiers.
enum class Type : uint8_t { Bool, Num, Str, Bytes, Any };

// One flat type for every operator: K decides which of the members below are used. Nodes refer to
// each other by index, because the vector that holds them moves them as it grows.
struct Node {
  Op K = Op::Literal;
  Type T = Type::Any;
  char Oper = 0;          // Compare: = ! < l > g (<> <= >=); Arith: + - * /
  bool Negated = false;   // NOT BETWEEN, NOT IN, NOT LIKE, IS NOT NULL
  Value Lit;              // Literal
  // Row -1 stands for no field; Eval indexes the table with it without a check, so an Op::Field
  // node needs a valid row.
  int Field = -1;         // Field: row of kMdFields
  std::string Name;       // Property
  std::vector<int> Kids;  // operands, in order
  std::vector<Value> List;  // IN
  std::u32string Pattern;   // LIKE
  bool HasEscape = false;
  char32_t Escape = 0;
  // Height of the subtree, 1 for a leaf. Add computes it and refuses heights over kMaxDepth, which
  // bounds the recursion of Evaluator::Eval.
  int Depth = 1;
};

}  // namespace

// The parsed form of a selector. Root stays -1 until the whole text has been accepted, so a tree
// may be evaluated only after Parser::Run has returned true.
struct SelectorTree {
  std::vector<Node> Nodes;
  int Root = -1;
  // When false, the result is the same for every message, and ParseSelector works it out once
  // instead of keeping the tree.
  bool UsesMessage = false;  // names a field or property
};

namespace {

// ---- Tokens ----

enum class Tok : uint8_t { End, Ident, String, Number, Oper, LParen, RParen, Comma };

// At is the byte offset of the token in the selection string; error offsets are taken from it.
struct Token {
  Tok K = Tok::End;
  size_t At = 0;
  std::string Text;  // Ident, String (unquoted), Oper
  Value Num;         // Number
};

// Bytes from 0x80 up are accepted without decoding, so UTF-8 letters can appear in names. The
// argument is unsigned because isalpha is undefined for negative values.
bool IdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80; }
bool IdentPart(unsigned char c) { return IdentStart(c) || std::isdigit(c); }

struct SyntaxError {
  size_t At;
  std::string What;
};

// Cuts the text into tokens on demand. It keeps a view, not a copy, so the text must outlive it;
// P_ is the first byte not yet consumed.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : S_(s) {}

  // The next token; false with the error set when there is none.
  bool Next(Token &t, SyntaxError &e) {
    while (P_ < S_.size() && (S_[P_] == ' ' || S_[P_] == '\t' || S_[P_] == '\r' || S_[P_] == '\n')) ++P_;
    t = Token{};
    t.At = P_;
    // The end is a token and not a failure, and asking again gives End again, so the parser can
    // look at Cur_ without a separate end test.
    if (P_ >= S_.size()) return true;
    unsigned char c = static_cast<unsigned char>(S_[P_]);
    if (c == '\'') return String(t, e);
    // A dot begins a number only before a digit: ".5" is a number, a lone "." an unexpected
    // character. Signs are not part of a number, so "5-3" gives three tokens.
    if (std::isdigit(c) || (c == '.' && P_ + 1 < S_.size() && std::isdigit(static_cast<unsigned char>(S_[P_ + 1])))) {
      return Number(t, e);
    }
    if (IdentStart(c)) {
      size_t start = P_;
      // A dot joins parts when another name part follows, so "Root.MQMD.Priority" is one token. In
      // "a.1" the name stops at "a" and ".1" is read as a number.
      while (P_ < S_.size()) {
        if (IdentPart(static_cast<unsigned char>(S_[P_]))) {
          ++P_;
        } else if (S_[P_] == '.' && P_ + 1 < S_.size() && IdentStart(static_cast<unsigned char>(S_[P_ + 1]))) {
          ++P_;
        } else {
          break;
        }
      }
      t.K = Tok::Ident;
      t.Text = std::string(S_.substr(start, P_ - start));
      return true;
    }
    static constexpr std::string_view kTwo[] = {"<>", "<=", ">="};
    // The two-character operators must be tried first, or "<=" would be read as "<" followed by
    // "=".
    for (std::string_view two : kTwo) {
      if (S_.substr(P_, 2) == two) {
        t.K = Tok::Oper;
        t.Text = std::string(two);
        P_ += 2;
        return true;
      }
    }
    ++P_;
    switch (c) {
      case '(': t.K = Tok::LParen; return true;
      case ')': t.K = Tok::RParen; return true;
      case ',': t.K = Tok::Comma; return true;
      case '=': case '<': case '>': case '+': case '-': case '*': case '/':
        t.K = Tok::Oper;
        t.Text = std::string(1, static_cast<char>(c));
        return true;
      default: e = {t.At, "unexpected character"}; return false;
    }
  }

 private:
  // Starts at the opening quote. A doubled quote stands for one, so 'it''s' yields it's; an
  // unfinished string is reported at its opening quote, not at the end of the text.
  bool String(Token &t, SyntaxError &e) {
    ++P_;
    for (;;) {
      if (P_ >= S_.size()) {
        e = {t.At, "string not ended"};
        return false;
      }
      if (S_[P_] == '\'') {
        if (P_ + 1 < S_.size() && S_[P_ + 1] == '\'') {
          t.Text += '\'';
          P_ += 2;
          continue;
        }
        ++P_;
        t.K = Tok::String;
        return true;
      }
      t.Text += S_[P_++];
    }
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads hexadecimal, octal and decimal integers and decimal floats. Next has made sure that a
  // digit, or a dot with a digit behind it, stands at P_.
  bool Number(Token &t, SyntaxError &e) {
    t.K = Tok::Number;
    size_t start = P_;
    if (S_[P_] == '0' && P_ + 1 < S_.size() && (S_[P_ + 1] == 'x' || S_[P_ + 1] == 'X')) {
      P_ += 2;
      size_t digits = P_;
      while (P_ < S_.size() && HexDigit(S_[P_]) >= 0) ++P_;
      std::string_view hex = S_.substr(digits, P_ - digits);
      if (hex.empty()) return e = {start, "hexadecimal number without digits"}, false;
      uint64_t v = 0;
      // 16 hexadecimal digits fill 64 bits. With more, the loop below shifts the top digits out of
      // v, which does no harm as v is then discarded.
      bool fits = hex.size() <= 16;
      for (char h : hex) v = (v << 4) | static_cast<uint64_t>(HexDigit(h));
      t.Num = Int(fits ? static_cast<int64_t>(v) : 0);
      if (!fits) t.Num.K = Value::Kind::Null;  // usable only as a byte string
      // Two digits make a byte, so only an even count can be a byte string: 0x1F is the number 31
      // and also the byte 1F, while 0xF is just the number 15.
      if (hex.size() % 2 == 0) {
        t.Num.HasHex = true;
        for (size_t i = 0; i < hex.size(); i += 2) {
          t.Num.Hex += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
        }
      }
      // Over 16 digits and an odd count: neither a number nor a byte string, so nothing is left to
      // use it as.
      if (!fits && !t.Num.HasHex) return e = {start, "hexadecimal number too large"}, false;
      if (P_ < S_.size() && (S_[P_] == 'l' || S_[P_] == 'L')) ++P_;
      return EndOfNumber(start, e);
    }
    while (P_ < S_.size() && std::isdigit(static_cast<unsigned char>(S_[P_]))) ++P_;
    bool isFloat = false;
    if (P_ < S_.size() && S_[P_] == '.') {
      isFloat = true;
      ++P_;
      while (P_ < S_.size() && std::isdigit(static_cast<unsigned char>(S_[P_]))) ++P_;
    }
    if (P_ < S_.size() && (S_[P_] == 'e' || S_[P_] == 'E')) {
      isFloat = true;
      ++P_;
      if (P_ < S_.size() && (S_[P_] == '+' || S_[P_] == '-')) ++P_;
      size_t exp = P_;
      while (P_ < S_.size() && std::isdigit(static_cast<unsigned char>(S_[P_]))) ++P_;
      if (P_ == exp) return e = {start, "exponent without digits"}, false;
    }
    // Taken before the suffix is consumed, so that the conversions below see digits, dot and
    // exponent alone.
    std::string text(S_.substr(start, P_ - start));
    // strchr also finds the terminating null of its list, so a null byte in the text has to be
    // excluded separately.
    if (P_ < S_.size() && std::strchr("fFdD", S_[P_]) && S_[P_] != '\0') {
      isFloat = true;
      ++P_;
    } else if (!isFloat && P_ < S_.size() && (S_[P_] == 'l' || S_[P_] == 'L')) {
      ++P_;
    }
    if (isFloat) {
      t.Num = Float(std::strtod(text.c_str(), nullptr));
      return EndOfNumber(start, e);
    }
    int base = 10;
    // A leading zero means octal, as in Java: 017 is 15 and 08 is an error. A lone 0 is spared by
    // the length test, and 08.5 has already left as a float.
    if (text.size() > 1 && text[0] == '0') {
      base = 8;
      if (text.find_first_of("89") != std::string::npos) return e = {start, "not an octal number"}, false;
    }
    uint64_t v = 0;
    for (char d : text) {
      uint64_t next = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d - '0');
      // The division reveals a product that wrapped around 64 bits; the second test keeps the
      // value within int64_t. 9223372036854775807 passes, and one more is an error.
      if (next / static_cast<uint64_t>(base) != v || next > static_cast<uint64_t>(INT64_MAX)) {
        return e = {start, "number too large"}, false;
      }
      v = next;
    }
    t.Num = Int(static_cast<int64_t>(v));
    return EndOfNumber(start, e);
  }

  // A number runs straight into a name ("12abc"): not a number.
  bool EndOfNumber(size_t start, SyntaxError &e) {
    if (P_ < S_.size() && IdentPart(static_cast<unsigned char>(S_[P_]))) {
      e = {start, "malformed number"};
      return false;
    }
    return true;
  }

  std::string_view S_;
  size_t P_ = 0;
};

// ---- Parser ----

constexpr int kMaxDepth = 200;

// word must be given in capitals, since only the token is converted: "and", "And" and "AND" are
// the same keyword.
bool IsKeyword(const Token &t, std::string_view word) {
  if (t.K != Tok::Ident || t.Text.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(t.Text[i])) != word[i]) return false;
  }
  return true;
}

bool IsReserved(const Token &t) {
  for (std::string_view w : {"AND", "OR", "NOT", "BETWEEN", "LIKE", "IN", "IS", "NULL", "TRUE", "FALSE", "ESCAPE"}) {
    if (IsKeyword(t, w)) return true;
  }
  return false;
}

// Decodes UTF-8 so that "_" in LIKE stands for one character and not one byte. Pattern, escape and
// text all pass through here and are therefore decoded alike.
std::u32string CodePoints(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The leading bits give the length of the sequence: 110 means 2 bytes, 1110 means 3, 11110
    // means 4, and 0 marks a byte that cannot start one.
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + static_cast<size_t>(n) > s.size()) {
      out += c;  // not UTF-8: the byte stands for itself
      ++i;
      continue;
    }
    // Keeps the payload bits of the first byte: for n = 2 the mask is 0x1F. The bytes C3 A9 give
    // 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    out += cp;
    i += static_cast<size_t>(n);
  }
  return out;
}

// Recursive descent with one token of lookahead, Cur_. From loosest to tightest the levels are Or,
// And, Not, Predicate, Arith, Term, Unary and Primary. Each takes Cur_ as its first token, leaves
// Cur_ on the first token it did not use, and returns a node index, or -1 with the error set.
class Parser {
 public:
  Parser(std::string_view text, SelectorTree &tree) : Lex_(text), Tree_(tree) {}

  bool Run(SyntaxError &e) {
    if (!Advance(e)) return false;
    int root = Or(e);
    if (root < 0) return false;
    // The grammar stops quietly at a token it cannot use. In "a = 1 = 2" the second "=" is left
    // over, and this test is what rejects it.
    if (Cur_.K != Tok::End) return Fail(e, Cur_.At, "unexpected text after the condition");
    // A lone name passes as Any, since it may turn out to be a boolean property; "1 + 2" does not.
    if (Tree_.Nodes[root].T != Type::Bool && Tree_.Nodes[root].T != Type::Any) {
      return Fail(e, 0, "not a condition");
    }
    Tree_.Root = root;
    return true;
  }

 private:
  bool Fail(SyntaxError &e, size_t at, const char *what) {
    e = {at, what};
    return false;
  }
  bool Advance(SyntaxError &e) { return Lex_.Next(Cur_, e); }

  // Kids must already be in the tree. The depth test is needed besides Nest, because a long
  // "1+1+1..." is read by a loop without recursion and still builds a tree one level deeper per
  // operator.
  int Add(Node n, SyntaxError &e, size_t at) {
    for (int k : n.Kids) n.Depth = std::max(n.Depth, Tree_.Nodes[k].Depth + 1);
    if (n.Depth > kMaxDepth) return Fail(e, at, "condition nested too deeply"), -1;
    Tree_.Nodes.push_back(std::move(n));
    return static_cast<int>(Tree_.Nodes.size() - 1);
  }

  // Any counts as a condition since the type of a name is unknown until a message is seen; Truth
  // settles it at evaluation.
  bool Condition(int node) const { return Tree_.Nodes[node].T == Type::Bool || Tree_.Nodes[node].T == Type::Any; }

  // OR and AND gather their operands into one node each.
  int Or(SyntaxError &e) { return Chain(e, "OR", Op::Or, &Parser::And); }
  int And(SyntaxError &e) { return Chain(e, "AND", Op::And, &Parser::Not); }

  // Reads operands joined by one keyword into a single flat node, so a thousand ORs add one level
  // of depth and not a thousand.
  int Chain(SyntaxError &e, std::string_view word, Op op, int (Parser::*operand)(SyntaxError &)) {
    size_t at = Cur_.At;
    int first = (this->*operand)(e);
    // Without the keyword the operand goes up unchanged and with its type unchecked. Parentheses
    // rely on it: in "(1 + 2) * 3" the inner sum comes through Or as a number.
    if (first < 0 || !IsKeyword(Cur_, word)) return first;
    Node n;
    n.K = op;
    n.T = Type::Bool;
    n.Kids.push_back(first);
    while (IsKeyword(Cur_, word)) {
      size_t opAt = Cur_.At;
      if (!Advance(e)) return -1;
      int next = (this->*operand)(e);
      if (next < 0) return -1;
      // The first operand can be checked only here, once the keyword has shown that it has to be a
      // condition.
      if (!Condition(n.Kids.back()) || !Condition(next)) return Fail(e, opAt, "operand is not a condition"), -1;
      n.Kids.push_back(next);
    }
    return Add(std::move(n), e, at);
  }

  // Binds looser than a comparison: "NOT a = 1" negates the whole of "a = 1". Repeated NOTs
  // recurse, hence the Nest.
  int Not(SyntaxError &e) {
    if (!IsKeyword(Cur_, "NOT")) return Predicate(e);
    size_t at = Cur_.At;
    Nest nest(Nesting_);
    if (nest.TooDeep()) return Fail(e, at, "condition nested too deeply"), -1;
    if (!Advance(e)) return -1;
    int operand = Not(e);
    if (operand < 0) return -1;
    if (!Condition(operand)) return Fail(e, at, "NOT of something that is not a condition"), -1;
    Node n;
    n.K = Op::Not;
    n.T = Type::Bool;
    n.Kids = {operand};
    return Add(std::move(n), e, at);
  }

  static bool Ordering(char oper) { return oper != '=' && oper != '!'; }

  // Parses a value and at most one test applied to it. If no test follows, the value itself is
  // returned, so a bare boolean name or an arithmetic operand can pass through.
  int Predicate(SyntaxError &e) {
    size_t at = Cur_.At;
    int left = Arith(e);
    if (left < 0) return -1;
    if (Cur_.K == Tok::Oper && (Cur_.Text == "=" || Cur_.Text == "<>" || Cur_.Text == "<" || Cur_.Text == "<=" ||
                                Cur_.Text == ">" || Cur_.Text == ">=")) {
      Node n;
      n.K = Op::Compare;
      n.T = Type::Bool;
      n.Oper = Cur_.Text == "=" ? '=' : Cur_.Text == "<>" ? '!' : Cur_.Text == "<" ? '<' : Cur_.Text == "<=" ? 'l'
               : Cur_.Text == ">" ? '>' : 'g';
      size_t opAt = Cur_.At;
      if (!Advance(e)) return -1;
      int right = Arith(e);
      if (right < 0) return -1;
      for (int k : {left, right}) {
        Type t = Tree_.Nodes[k].T;
        // Rejects only operands known to be unordered. Equality of unlike types such as 'a' = 1 is
        // accepted and yields Null when evaluated.
        if (Ordering(n.Oper) && (t == Type::Bool || t == Type::Str || t == Type::Bytes)) {
          return Fail(e, opAt, "only = and <> compare texts and truth values"), -1;
        }
      }
      n.Kids = {left, right};
      return Add(std::move(n), e, at);
    }
    bool negated = false;
    size_t notAt = Cur_.At;
    if (IsKeyword(Cur_, "NOT")) {
      // A NOT behind a value belongs to the test that follows it, unlike the leading one that Not
      // handles. It ends up in Negated and gets no node of its own.
      negated = true;
      if (!Advance(e)) return -1;
      if (!IsKeyword(Cur_, "BETWEEN") && !IsKeyword(Cur_, "IN") && !IsKeyword(Cur_, "LIKE")) {
        return Fail(e, notAt, "NOT where BETWEEN, IN or LIKE should follow"), -1;
      }
    }
    if (IsKeyword(Cur_, "BETWEEN")) return Between(e, left, negated, at);
    if (IsKeyword(Cur_, "IN")) return In(e, left, negated, at);
    if (IsKeyword(Cur_, "LIKE")) return Like(e, left, negated, at);
    if (IsKeyword(Cur_, "IS")) return IsNull(e, left, at);
    return left;
  }

  int Between(SyntaxError &e, int left, bool negated, size_t at) {
    size_t opAt = Cur_.At;
    if (!Advance(e)) return -1;
    int low = Arith(e);
    if (low < 0) return -1;
    // This AND is consumed here, before Chain can take it for a conjunction: in "x BETWEEN 1 AND 5
    // AND y = 2" only the second AND joins conditions. Arith stops in front of it because it is no
    // operator.
    if (!IsKeyword(Cur_, "AND")) return Fail(e, Cur_.At, "BETWEEN without AND"), -1;
    if (!Advance(e)) return -1;
    int high = Arith(e);
    if (high < 0) return -1;
    for (int k : {left, low, high}) {
      Type t = Tree_.Nodes[k].T;
      if (t != Type::Num && t != Type::Any) return Fail(e, opAt, "BETWEEN of something that is not a number"), -1;
    }
    Node n;
    n.K = Op::Between;
    n.T = Type::Bool;
    n.Negated = negated;
    n.Kids = {left, low, high};
    return Add(std::move(n), e, at);
  }

  int In(SyntaxError &e, int left, bool negated, size_t at) {
    if (!Advance(e)) return -1;
    if (Cur_.K != Tok::LParen) return Fail(e, Cur_.At, "IN without a list"), -1;
    Node n;
    n.K = Op::In;
    n.T = Type::Bool;
    n.Negated = negated;
    n.Kids = {left};
    // The first Advance passes the opening parenthesis, later ones a comma. An empty list fails in
    // Literal, which finds the closing parenthesis. Items of different types may be mixed.
    do {
      if (!Advance(e)) return -1;
      Value v;
      if (!Literal(e, v)) return -1;
      n.List.push_back(std::move(v));
    } while (Cur_.K == Tok::Comma);
    if (Cur_.K != Tok::RParen) return Fail(e, Cur_.At, "IN list not closed"), -1;
    if (!Advance(e)) return -1;
    return Add(std::move(n), e, at);
  }

  // One literal of an IN list, signs allowed.
  bool Literal(SyntaxError &e, Value &v) {
    bool minus = false;
    if (Cur_.K == Tok::Oper && (Cur_.Text == "-" || Cur_.Text == "+")) {
      minus = Cur_.Text == "-";
      if (!Advance(e)) return false;
      if (Cur_.K != Tok::Number) return Fail(e, Cur_.At, "sign without a number");
    }
    if (Cur_.K == Tok::String) {
      v = Text(Cur_.Text);
    } else if (Cur_.K == Tok::Number) {
      v = Cur_.Num;
      if (minus && v.K == Value::Kind::Int) v.I = -v.I;
      if (minus && v.K == Value::Kind::Float) v.D = -v.D;
      // With a minus the digits are a number and no longer a byte string: -0x10 is -16.
      if (minus) v.HasHex = false;
    } else if (IsKeyword(Cur_, "TRUE") || IsKeyword(Cur_, "FALSE")) {
      v = Bool(IsKeyword(Cur_, "TRUE"));
    } else {
      return Fail(e, Cur_.At, "a literal is needed here");
    }
    return Advance(e);
  }

  // The pattern has to be a literal, so it is decoded once here and not for every message.
  int Like(SyntaxError &e, int left, bool negated, size_t at) {
    size_t opAt = Cur_.At;
    if (!Advance(e)) return -1;
    if (Cur_.K != Tok::String) return Fail(e, Cur_.At, "LIKE needs a quoted pattern"), -1;
    Type t = Tree_.Nodes[left].T;
    if (t != Type::Str && t != Type::Any) return Fail(e, opAt, "LIKE of something that is not a text"), -1;
    Node n;
    n.K = Op::Like;
    n.T = Type::Bool;
    n.Negated = negated;
    n.Kids = {left};
    n.Pattern = CodePoints(Cur_.Text);
    size_t patternAt = Cur_.At;
    if (!Advance(e)) return -1;
    if (IsKeyword(Cur_, "ESCAPE")) {
      if (!Advance(e)) return -1;
      std::u32string esc = Cur_.K == Tok::String ? CodePoints(Cur_.Text) : std::u32string();
      if (esc.size() != 1) return Fail(e, Cur_.At, "ESCAPE needs one quoted character"), -1;
      n.HasEscape = true;
      n.Escape = esc[0];
      if (!Advance(e)) return -1;
      // An escape must escape something.
      for (size_t i = 0; i < n.Pattern.size(); ++i) {
        // The inner increment steps over the escaped character, so with escape "!" the pattern
        // "a!!" ends properly, while "a!" has nothing left to escape and is refused.
        if (n.Pattern[i] == n.Escape && ++i >= n.Pattern.size()) {
          return Fail(e, patternAt, "pattern ends with its escape character"), -1;
        }
      }
    }
    return Add(std::move(n), e, at);
  }

  int IsNull(SyntaxError &e, int left, size_t at) {
    if (!Advance(e)) return -1;
    Node n;
    n.K = Op::IsNull;
    n.T = Type::Bool;
    n.Kids = {left};
    if (IsKeyword(Cur_, "NOT")) {
      n.Negated = true;
      if (!Advance(e)) return -1;
    }
    if (!IsKeyword(Cur_, "NULL")) return Fail(e, Cur_.At, "IS without NULL"), -1;
    if (!Advance(e)) return -1;
    return Add(std::move(n), e, at);
  }

  int Arith(SyntaxError &e) { return Binary(e, "+-", &Parser::Term); }
  int Term(SyntaxError &e) { return Binary(e, "*/", &Parser::Unary); }

  // A loop instead of recursion makes the operators group to the left: "10 - 3 - 2" becomes (10 -
  // 3) - 2 = 5. A -1 from Add or an operand ends the loop and is returned.
  int Binary(SyntaxError &e, std::string_view opers, int (Parser::*operand)(SyntaxError &)) {
    size_t at = Cur_.At;
    int left = (this->*operand)(e);
    while (left >= 0 && Cur_.K == Tok::Oper && Cur_.Text.size() == 1 && opers.find(Cur_.Text[0]) != std::string_view::npos) {
      Node n;
      n.K = Op::Arith;
      n.T = Type::Num;
      n.Oper = Cur_.Text[0];
      size_t opAt = Cur_.At;
      if (!Advance(e)) return -1;
      int right = (this->*operand)(e);
      if (right < 0) return -1;
      for (int k : {left, right}) {
        Type t = Tree_.Nodes[k].T;
        if (t != Type::Num && t != Type::Any) return Fail(e, opAt, "arithmetic on something that is not a number"), -1;
      }
      n.Kids = {left, right};
      left = Add(std::move(n), e, at);
    }
    return left;
  }

  int Unary(SyntaxError &e) {
    if (Cur_.K == Tok::Oper && (Cur_.Text == "-" || Cur_.Text == "+")) {
      size_t at = Cur_.At;
      Nest nest(Nesting_);
      if (nest.TooDeep()) return Fail(e, at, "condition nested too deeply"), -1;
      bool minus = Cur_.Text == "-";
      if (!Advance(e)) return -1;
      int operand = Unary(e);
      if (operand < 0) return -1;
      Type t = Tree_.Nodes[operand].T;
      if (t != Type::Num && t != Type::Any) return Fail(e, at, "sign of something that is not a number"), -1;
      // A plus adds no node, so +0x1F still carries its byte string.
      if (!minus) return operand;
      Node n;
      n.K = Op::Neg;
      n.T = Type::Num;
      n.Kids = {operand};
      return Add(std::move(n), e, at);
    }
    return Primary(e);
  }

  int Primary(SyntaxError &e) {
    size_t at = Cur_.At;
    Node n;
    switch (Cur_.K) {
      case Tok::LParen: {
        Nest nest(Nesting_);
        if (nest.TooDeep()) return Fail(e, at, "condition nested too deeply"), -1;
        if (!Advance(e)) return -1;
        // Starts over at the loosest level. The parentheses leave no node, so Depth does not see
        // them and only Nest limits how deep they go.
        int inner = Or(e);
        if (inner < 0) return -1;
        if (Cur_.K != Tok::RParen) return Fail(e, Cur_.At, "parenthesis not closed"), -1;
        if (!Advance(e)) return -1;
        return inner;
      }
      case Tok::String:
        n.Lit = Text(Cur_.Text);
        n.T = Type::Str;
        break;
      case Tok::Number:
        n.Lit = Cur_.Num;
        // A literal too long for an integer has kind Null but holds bytes. Typed as Bytes, it is
        // refused by arithmetic, BETWEEN and the ordering comparisons.
        n.T = n.Lit.K == Value::Kind::Null ? Type::Bytes : Type::Num;
        break;
      case Tok::Ident:
        if (IsKeyword(Cur_, "TRUE") || IsKeyword(Cur_, "FALSE")) {
          n.Lit = Bool(IsKeyword(Cur_, "TRUE"));
          n.T = Type::Bool;
          break;
        }
        // TRUE and FALSE are reserved too, so they have to be handled before this test.
        if (IsReserved(Cur_)) return Fail(e, at, "a keyword where a value should be"), -1;
        if (!Identifier(n, e)) return -1;
        break;
      default: return Fail(e, at, Cur_.K == Tok::End ? "condition ends too early" : "a value is needed here"), -1;
    }
    if (!Advance(e)) return -1;
    return Add(std::move(n), e, at);
  }

  bool Identifier(Node &n, SyntaxError &e) {
    Tree_.UsesMessage = true;
    n.T = Type::Any;
    // Descriptor fields win over properties: a property with the name of a table row cannot be
    // reached by a selector.
    if (int f = FieldIndex(Cur_.Text); f >= 0) {
      n.K = Op::Field;
      n.Field = f;
      return true;
    }
    if (Cur_.Text.starts_with("Root.")) return Fail(e, Cur_.At, "no such field of the message descriptor");
    if (CheckPropertyName(Cur_.Text) != MQRC_NONE) return Fail(e, Cur_.At, "not a property name");
    n.K = Op::Property;
    n.Name = Cur_.Text;
    return true;
  }

  // Counts the parser's own recursion (parentheses, signs, NOTs), so
  // that no text can run it out of stack.
  struct Nest {
    // Holds a reference to the parser's counter and takes its step back on destruction, so the
    // early error returns need no cleanup.
    explicit Nest(int &n) : N(++n) {}
    ~Nest() { --N; }
    bool TooDeep() const { return N > kMaxDepth; }
    int &N;
  };

  Lexer Lex_;
  SelectorTree &Tree_;
  Token Cur_;
  int Nesting_ = 0;
};

// ---- Evaluation ----

// Bytes for comparing a text or a 0x literal with a byte field of n bytes:
// "ID:" and hexadecimal digits are the bytes themselves; any other text is
// its own bytes, padded with nulls.
std::optional<std::string> AsBytes(const Value &v, size_t n) {
  if (v.K == Value::Kind::Bytes) return v.S;
  // Must come before the kind test: a literal of more than 16 digits has kind Null and is usable
  // through Hex alone.
  if (v.HasHex) return v.Hex;
  if (v.K != Value::Kind::String) return std::nullopt;
  // The length has to fit the field exactly, for a 24-byte identifier 3 + 48 = 51 characters;
  // otherwise "ID:" is ordinary text.
  if (v.S.starts_with("ID:") && v.S.size() == 3 + 2 * n) {
    std::string out;
    for (size_t i = 3; i < v.S.size(); i += 2) {
      auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      };
      int hi = hex(v.S[i]), lo = hex(v.S[i + 1]);
      // Not hexadecimal after all: the text is returned whole, and being longer than n it cannot
      // equal the field.
      if (hi < 0 || lo < 0) return v.S;
      out += static_cast<char>(hi * 16 + lo);
    }
    return out;
  }
  if (v.S.size() > n) return v.S;
  // Against a 24-byte identifier 'ABC' becomes those three bytes and 21 nulls. A longer text is
  // not cut, so it compares unequal instead of matching by its beginning.
  return v.S + std::string(n - v.S.size(), '\0');
}

// Yields true, false, or Null when the kinds cannot be compared. Both operators on a mismatch give
// Null, so a text property <> 5 does not select the message either.
Value Compare(const Value &a, char oper, const Value &b) {
  using K = Value::Kind;
  // A Null that carries hexadecimal bytes is a real value and goes on to the byte comparison.
  if (a.K == K::Null && !a.HasHex) return Null();
  if (b.K == K::Null && !b.HasHex) return Null();
  auto result = [&](int cmp) {
    switch (oper) {
      case '=': return Bool(cmp == 0);
      case '!': return Bool(cmp != 0);
      case '<': return Bool(cmp < 0);
      case 'l': return Bool(cmp <= 0);
      case '>': return Bool(cmp > 0);
      default: return Bool(cmp >= 0);
    }
  };
  bool equality = oper == '=' || oper == '!';
  if (a.K == K::Bytes || b.K == K::Bytes) {
    if (!equality) return Null();
    // The side that is Bytes sets the length to which the other is converted, so the literal may
    // stand on either side of the operator.
    const Value &field = a.K == K::Bytes ? a : b;
    const Value &other = a.K == K::Bytes ? b : a;
    std::optional<std::string> bytes = AsBytes(other, field.S.size());
    if (!bytes) return Null();
    return result(*bytes == field.S ? 0 : 1);
  }
  if (a.IsNumber() && b.IsNumber()) {
    // Two Ints are compared without conversion, since 9007199254740993 and 9007199254740992 are
    // the same double.
    if (a.K == K::Int && b.K == K::Int) return result(a.I < b.I ? -1 : a.I > b.I ? 1 : 0);
    double x = a.AsDouble(), y = b.AsDouble();
    if (std::isnan(x) || std::isnan(y)) return Null();
    return result(x < y ? -1 : x > y ? 1 : 0);
  }
  if (a.K != b.K || !equality) return Null();
  if (a.K == K::Bool) return result(a.B == b.B ? 0 : 1);
  if (a.K == K::String) return result(a.S == b.S ? 0 : 1);
  return Null();
}

// Ints stay Ints while the result fits: 7 / 2 is 3, but 7 / 2.0 is 3.5. A value that is not a
// number makes the result Null.
Value Arithmetic(const Value &a, char oper, const Value &b) {
  if (!a.IsNumber() || !b.IsNumber()) return Null();
  if (a.K == Value::Kind::Int && b.K == Value::Kind::Int) {
    int64_t r = 0;
    bool overflow = false;
    switch (oper) {
      case '+': overflow = __builtin_add_overflow(a.I, b.I, &r); break;
      case '-': overflow = __builtin_sub_overflow(a.I, b.I, &r); break;
      case '*': overflow = __builtin_mul_overflow(a.I, b.I, &r); break;
      default:
        if (b.I == 0) return Null();
        // The one quotient that does not fit int64_t; the division itself would be undefined
        // behaviour in C++.
        if (a.I == INT64_MIN && b.I == -1) return Float(-static_cast<double>(a.I));
        return Int(a.I / b.I);
    }
    // On overflow r holds a wrapped value; the operation is done again in doubles below, at the
    // price of rounding.
    if (!overflow) return Int(r);
  }
  double x = a.AsDouble(), y = b.AsDouble();
  switch (oper) {
    case '+': return Float(x + y);
    case '-': return Float(x - y);
    case '*': return Float(x * y);
    default: return y == 0 ? Null() : Float(x / y);
  }
}

// LIKE over code points: _ is one character, % any run of them.
bool LikeMatch(std::u32string_view text, std::u32string_view pattern, bool hasEscape, char32_t escape) {
  // starP is the pattern position behind the last "%" and starT where its remaining text begins.
  // On a mismatch that "%" takes one more character and matching resumes, so no recursion is
  // needed. For "abcbd" LIKE "a%bd" the first "b" fails at "c", and the one at index 3 succeeds.
  size_t t = 0, p = 0, starP = std::u32string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      char32_t c = pattern[p];
      // Tested before "%" and "_", so an escaped wildcard matches just itself. If the escaped
      // character differs, control falls to the backtracking below.
      if (hasEscape && c == escape && p + 1 < pattern.size()) {
        if (pattern[p + 1] == text[t]) {
          p += 2;
          ++t;
          continue;
        }
      } else if (c == U'%') {
        starP = ++p;
        starT = t;
        continue;
      } else if (c == U'_' || c == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    // Without an earlier "%" there is nothing to stretch, so the mismatch is final.
    if (starP == std::u32string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == U'%') ++p;
  // The text is used up; what is left of the pattern after trailing "%" must be empty too.
  return p == pattern.size();
}

// Number, text or byte values used as conditions become Null, neither true nor false.
Value Truth(const Value &v) { return v.K == Value::Kind::Bool ? v : Null(); }
// Unknown stays unknown when negated, so NOT LIKE on an absent property does not select the
// message.
Value Negate(const Value &v, bool negated) { return negated && v.K == Value::Kind::Bool ? Bool(!v.B) : v; }

// Walks the tree recursively for one message. It holds the tree by reference and the input by
// pointer, so both must outlive it; a null input serves conditions that name no field or property.
class Evaluator {
 public:
  Evaluator(const SelectorTree &tree, const SelectorInput *in) : T_(tree), In_(in) {}

  Value Eval(int i) const {
    const Node &n = T_.Nodes[static_cast<size_t>(i)];
    switch (n.K) {
      case Op::Literal: return n.Lit;
      case Op::Field: return In_ ? FieldValue(n.Field, *In_) : Null();
      case Op::Property: {
        if (!In_) return Null();
        std::optional<PropertyValue> p = FindProperty(In_->Md, In_->Data, n.Name);
        return p ? FromProperty(*p) : Null();
      }
      case Op::Not: {
        Value v = Truth(Eval(n.Kids[0]));
        return v.K == Value::Kind::Bool ? Bool(!v.B) : v;
      }
      case Op::And:
      case Op::Or: {
        // For OR one true operand settles the result, for AND one false, even beside unknown ones:
        // Null AND FALSE is FALSE. Evaluation stops there, which saves later property lookups.
        bool decisive = n.K == Op::Or;  // the value that settles it
        bool unknown = false;
        for (int k : n.Kids) {
          Value v = Truth(Eval(k));
          if (v.K != Value::Kind::Bool) unknown = true;
          else if (v.B == decisive) return Bool(decisive);
        }
        return unknown ? Null() : Bool(!decisive);
      }
      case Op::Compare: return Compare(Eval(n.Kids[0]), n.Oper, Eval(n.Kids[1]));
      case Op::Arith: return Arithmetic(Eval(n.Kids[0]), n.Oper, Eval(n.Kids[1]));
      case Op::Neg: {
        Value v = Eval(n.Kids[0]);
        // INT64_MIN has no positive counterpart in int64_t, so it is negated as a double instead.
        if (v.K == Value::Kind::Int && v.I != INT64_MIN) return Int(-v.I);
        if (v.IsNumber()) return Float(-v.AsDouble());
        return Null();
      }
      case Op::Between: {
        Value v = Eval(n.Kids[0]);
        Value low = Compare(v, 'g', Eval(n.Kids[1])), high = Compare(v, 'l', Eval(n.Kids[2]));
        // Works as v >= low AND v <= high, so one failed bound decides even if the other is
        // unknown: 10 BETWEEN Null AND 5 is false, and its NOT BETWEEN true.
        Value both = (low.K == Value::Kind::Bool && !low.B) || (high.K == Value::Kind::Bool && !high.B) ? Bool(false)
                     : low.K == Value::Kind::Bool && high.K == Value::Kind::Bool                        ? Bool(true)
                                                                                                         : Null();
        return Negate(both, n.Negated);
      }
      case Op::In: {
        Value v = Eval(n.Kids[0]);
        if (v.K == Value::Kind::Null) return Null();
        bool unknown = false;
        for (const Value &item : n.List) {
          Value eq = Compare(v, '=', item);
          if (eq.K == Value::Kind::Bool && eq.B) return Negate(Bool(true), n.Negated);
          // An item of another type leaves the answer open unless a later one matches: 3 IN ('a',
          // 3) is true, but 3 NOT IN ('a', 4) is Null.
          if (eq.K != Value::Kind::Bool) unknown = true;
        }
        return unknown ? Null() : Negate(Bool(false), n.Negated);
      }
      case Op::Like: {
        Value v = Eval(n.Kids[0]);
        if (v.K != Value::Kind::String) return Null();
        return Negate(Bool(LikeMatch(CodePoints(v.S), n.Pattern, n.HasEscape, n.Escape)), n.Negated);
      }
      case Op::IsNull: return Negate(Bool(Eval(n.Kids[0]).K == Value::Kind::Null), n.Negated);
    }
    return Null();
  }

 private:
  const SelectorTree &T_;
  const SelectorInput *In_;
};

// An equality of an identifier field with a literal: its 24 bytes.
bool IdEquality(const SelectorTree &t, const Node &n, SelectorIndexKey &key) {
  if (n.K != Op::Compare || n.Oper != '=') return false;
  const Node &a = t.Nodes[static_cast<size_t>(n.Kids[0])];
  const Node &b = t.Nodes[static_cast<size_t>(n.Kids[1])];
  const Node &field = a.K == Op::Field ? a : b;
  const Node &lit = a.K == Op::Field ? b : a;
  if (field.K != Op::Field || lit.K != Op::Literal || !IsIdField(field.Field)) return false;
  // The same conversion that Compare uses, so the key agrees with what evaluation would accept.
  // Any other length could not equal an identifier and gives no key.
  std::optional<std::string> bytes = AsBytes(lit.Lit, 24);
  if (!bytes || bytes->size() != 24) return false;
  // False means CorrelId, the one other field IsIdField admits.
  key.MsgId = kMdFields[field.Field].Offset == offsetof(MQMD, MsgId);
  std::memcpy(key.Id.data(), bytes->data(), 24);
  return true;
}

}  // namespace

// out is emptied first and filled only by a condition that depends on the message. An empty
// Selector selects everything, so after an error the caller must go by Reason and not use out.
SelectorParse ParseSelector(std::string_view text, Selector &out) {
  SelectorParse result;
  out = Selector{};
  // The length is checked before any parsing and counts bytes, not characters.
  if (text.size() > MQ_SELECTOR_LENGTH) {
    result.Reason = MQRC_SELECTION_STRING_ERROR;
    result.Error = "selection string longer than " + std::to_string(MQ_SELECTOR_LENGTH) + " bytes";
    return result;
  }
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return result;
  auto tree = std::make_shared<SelectorTree>();
  SyntaxError e{};
  Parser p(text, *tree);
  if (!p.Run(e)) {
    result.Reason = MQRC_SELECTOR_SYNTAX_ERROR;
    result.ErrorOffset = e.At;
    result.Error = e.What;
    return result;
  }
  if (!tree->UsesMessage) {
    // With no field or property named, one evaluation without a message settles it: "1 = 1" leaves
    // out empty, while "1 = 2" and the unknown "'a' = 1" are both refused as never true.
    Value v = Evaluator(*tree, nullptr).Eval(tree->Root);
    if (v.K == Value::Kind::Bool && v.B) return result;  // selects everything
    result.Reason = MQRC_SELECTOR_ALWAYS_FALSE;
    result.Error = "the condition is never true";
    return result;
  }
  out.Tree = std::move(tree);
  out.Text = std::string(text);
  return result;
}

// Unknown counts as not selected, which is where the three-valued logic turns into a yes or no.
bool Selects(const Selector &s, const SelectorInput &in) {
  if (!s.Tree) return true;
  Value v = Evaluator(*s.Tree, &in).Eval(s.Tree->Root);
  return v.K == Value::Kind::Bool && v.B;
}

bool SelectsStored(const Selector &s, const StoredMsg &m) {
  if (!s.Tree) return true;
  // The backout count is passed from the stored message's own counter. A message without a body
  // leaves Data empty.
  SelectorInput in{m.Md, m.Backout, {}};
  if (m.Body) in.Data = {m.Body->data(), m.Body->size()};
  return Selects(s, in);
}

// Finds a necessary condition, not a sufficient one: messages with this identifier must still go
// through Selects unless the equality is the whole condition. False means no such identifier was
// found, and key is unchanged.
bool SelectorIndex(const Selector &s, SelectorIndexKey &key) {
  if (!s.Tree) return false;
  const Node &root = s.Tree->Nodes[static_cast<size_t>(s.Tree->Root)];
  if (IdEquality(*s.Tree, root, key)) return true;
  // Under OR a message could match through another branch, so an identifier there must not narrow
  // the search. For AND the direct operands are tried in order and the first usable one is taken.
  if (root.K != Op::And) return false;
  for (int k : root.Kids) {
    if (IdEquality(*s.Tree, s.Tree->Nodes[static_cast<size_t>(k)], key)) return true;
  }
  return false;
}

}  // namespace pelkqm

namespace pelkqm {

// out is emptied at once, so each early return with MQRC_NONE means no selection. Of the parse
// result only the reason code reaches the caller; offset and error text are dropped.
MQLONG SelectorForOpen(const MQOD &od, Selector &out) {
  out = Selector{};
  // SelectionString exists from version 4 of the MQOD on; a caller's older, shorter structure must
  // not be read that far.
  if (od.Version < MQOD_VERSION_4) return MQRC_NONE;
  const MQCHARV &v = od.SelectionString;
  if (!v.VSPtr || v.VSLength == 0) return MQRC_NONE;
  const char *p = static_cast<const char *>(v.VSPtr);
  size_t n = 0;
  if (v.VSLength == MQVS_NULL_TERMINATED) {
    // Looks one byte past the limit: a string that is too long then measures MQ_SELECTOR_LENGTH +
    // 1, which ParseSelector refuses, without scanning further for its end.
    n = strnlen(p, MQ_SELECTOR_LENGTH + 1);
  } else if (v.VSLength > 0) {
    n = static_cast<size_t>(v.VSLength);
  } else {
    return MQRC_SELECTION_STRING_ERROR;
  }
  std::string_view text(p, n);
  // Comes before the object type test, so a blank string is no error even for an object that
  // cannot have a selector.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return MQRC_NONE;
  if (od.ObjectType != MQOT_Q || od.RecsPresent != 0) return MQRC_SELECTOR_INVALID_FOR_TYPE;
  return ParseSelector(text, out).Reason;
}

}  // namespace pelkqm
