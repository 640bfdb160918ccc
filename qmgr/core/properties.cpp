// Message properties in their MQRFH2 form: reading the property folders of
// a message's leading MQRFH2 chain, writing them, reshaping a message for
// delivery, and the MQI forms of a value.
#include "core/properties.h"

#include "core/store.h"
#include "core/utf8.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pelkqm {

namespace {

constexpr size_t kRfh2Fixed = MQRFH_STRUC_LENGTH_FIXED_2;  // 36
constexpr int kMaxDepth = 16;                              // element nesting read in a folder

// ---- Bytes in an encoding ----

bool ReversedInts(MQLONG encoding) { return (encoding & MQENC_INTEGER_MASK) == MQENC_INTEGER_REVERSED; }
bool ReversedFloats(MQLONG encoding) { return (encoding & MQENC_FLOAT_MASK) == MQENC_FLOAT_IEEE_REVERSED; }

// Folds the bytes from the most significant down: 01 02 reads as 0x0102, or as 0x0201 when
// reversed.
uint64_t ReadUnsigned(const unsigned char *p, size_t n, bool reversed) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[reversed ? n - 1 - i : i];
  return v;
}

// Appends the low n bytes of v and drops the rest: 0x0102 with n 2 goes out as 01 02, or as 02 01
// when reversed.
void WriteUnsigned(std::vector<unsigned char> &out, uint64_t v, size_t n, bool reversed) {
  size_t at = out.size();
  out.resize(at + n);
  for (size_t i = 0; i < n; ++i) out[at + (reversed ? i : n - 1 - i)] = static_cast<unsigned char>(v >> (8 * i));
}

MQLONG ReadLong(const unsigned char *p, MQLONG encoding) {
  // The step through uint32_t keeps the 32 bits, so a value with its top bit set comes back
  // negative instead of large.
  return static_cast<MQLONG>(static_cast<uint32_t>(ReadUnsigned(p, 4, ReversedInts(encoding))));
}

// Format names are fixed eight-byte fields with no terminating NUL, so string functions must not
// be used on them.
bool SameFormat(const char *a, const char *b) { return std::memcmp(a, b, 8) == 0; }

// ---- Folder names and the JMS mapping ----

// A field of the jms or mcd folder that has a JMS name, and its type when
// the folder gives none.
struct JmsField {
  const char *Folder;
  const char *Field;
  const char *Name;
  MQLONG Type;
};
constexpr JmsField kJmsFields[] = {
    {"jms", "Dst", "JMSDestination", MQTYPE_STRING},  {"jms", "Rto", "JMSReplyTo", MQTYPE_STRING},
    {"jms", "Tms", "JMSTimestamp", MQTYPE_INT64},     {"jms", "Exp", "JMSExpiration", MQTYPE_INT64},
    {"jms", "Cid", "JMSCorrelationID", MQTYPE_STRING}, {"jms", "Pri", "JMSPriority", MQTYPE_INT32},
    {"jms", "Dlv", "JMSDeliveryMode", MQTYPE_INT32},  {"jms", "Gid", "JMSXGroupID", MQTYPE_STRING},
    {"jms", "Seq", "JMSXGroupSeq", MQTYPE_INT32},     {"mcd", "Type", "JMSType", MQTYPE_STRING},
};

// The folders whose elements are properties; names in the others are "folder.field".
constexpr const char *kPropertyFolders[] = {"usr", "jms", "mcd", "mqext"};

// Only folders named in the list are turned into properties; ReadRfh2Chain keeps the others as raw
// text.
bool IsPropertyFolder(std::string_view f) {
  return std::any_of(std::begin(kPropertyFolders), std::end(kPropertyFolders), [&](const char *n) { return f == n; });
}

// The property name of a field read from a folder.
std::string NameOfField(std::string_view folder, const std::string &field, MQLONG &defaultType) {
  // Fields in the JMS table get their JMS name, usr fields stand alone, and the rest keep the
  // folder as prefix: jms/Pri gives JMSPriority, usr/colour gives colour, mqext/Abc gives
  // mqext.Abc.
  defaultType = MQTYPE_STRING;
  for (const JmsField &j : kJmsFields) {
    if (folder == j.Folder && field == j.Field) {
      defaultType = j.Type;
      return j.Name;
    }
  }
  if (folder == "usr") return field;
  return std::string(folder) + "." + field;
}

// Where a property is written: its folder and the field's path in it.
void FieldOfName(const std::string &name, std::string &folder, std::string &field) {
  // Undoes NameOfField. JMS names are looked up first, then an explicit folder prefix, and
  // everything else belongs to usr: JMSPriority gives jms and Pri, mqext.Abc gives mqext and Abc,
  // a.b gives usr and a.b.
  for (const JmsField &j : kJmsFields) {
    if (name == j.Name) {
      folder = j.Folder;
      field = j.Field;
      return;
    }
  }
  for (const char *f : kPropertyFolders) {
    size_t n = std::strlen(f);
    // At least one character must follow the dot, so that the field is never empty.
    if (name.size() > n + 1 && name.compare(0, n, f) == 0 && name[n] == '.') {
      folder = f;
      field = name.substr(n + 1);
      return;
    }
  }
  folder = "usr";
  field = name;
}

// ---- The dt attribute ----

struct DataType {
  const char *Dt;
  MQLONG Type;
};
// Order matters for DtOfType, which takes the first match: INT64 is written as i8, while int is
// only accepted on reading.
constexpr DataType kDataTypes[] = {
    {"string", MQTYPE_STRING}, {"boolean", MQTYPE_BOOLEAN}, {"bin.hex", MQTYPE_BYTE_STRING},
    {"i1", MQTYPE_INT8},       {"i2", MQTYPE_INT16},        {"i4", MQTYPE_INT32},
    {"i8", MQTYPE_INT64},      {"int", MQTYPE_INT64},       {"r4", MQTYPE_FLOAT32},
    {"r8", MQTYPE_FLOAT64},
};

const char *DtOfType(MQLONG type) {
  for (const DataType &d : kDataTypes) {
    if (d.Type == type) return d.Dt;
  }
  // MQTYPE_NULL has no entry; AppendElement handles it before asking for a dt.
  return nullptr;
}

// ---- Reading a folder ----

// A folder's bytes read as the small XML subset MQRFH2 folders use:
// elements, attributes, text with the five entities and character
// references. Any departure ends the read with Ok false.
class FolderReader {
 public:
  explicit FolderReader(std::string_view text) : T_(text) {}

  // Reads the whole folder: its root name and the properties in it.
  bool Read(std::string &root, PropertyList &out) {
    SkipBlanks();
    Attributes a;
    if (!OpenTag(root, a)) return false;
    if (!a.Empty) {
      // path holds the element names from the root to the current element; index 0 is the folder,
      // which Leaf passes to NameOfField.
      std::vector<std::string> path = {root};
      if (!Children(root, path, out, 0)) return false;
    }
    SkipBlanks();
    while (P_ < T_.size() && (T_[P_] == '\0')) ++P_;  // padding some writers use
    SkipBlanks();
    return P_ == T_.size();
  }

 private:
  struct Attributes {
    std::string Dt;
    bool Nil = false;
    bool Empty = false;  // "<x/>"
  };

  void SkipBlanks() {
    while (P_ < T_.size() && (T_[P_] == ' ' || T_[P_] == '\t' || T_[P_] == '\r' || T_[P_] == '\n')) ++P_;
  }
  static bool NameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
  }
  bool Name(std::string &n) {
    size_t s = P_;
    while (P_ < T_.size() && NameChar(T_[P_])) ++P_;
    n.assign(T_.substr(s, P_ - s));
    return !n.empty();
  }
  // "<name attr='v' ...>" or "<name .../>"; P_ at '<'.
  bool OpenTag(std::string &name, Attributes &a) {
    if (P_ >= T_.size() || T_[P_] != '<') return false;
    ++P_;
    if (!Name(name)) return false;
    // Each pass either ends the tag or reads one attribute. The tests against T_.size() are needed
    // because the text may stop anywhere.
    for (;;) {
      SkipBlanks();
      if (P_ >= T_.size()) return false;
      if (T_[P_] == '>') {
        ++P_;
        return true;
      }
      if (T_[P_] == '/') {
        if (P_ + 1 >= T_.size() || T_[P_ + 1] != '>') return false;
        P_ += 2;
        a.Empty = true;
        return true;
      }
      std::string attr, value;
      if (!Name(attr)) return false;
      SkipBlanks();
      if (P_ >= T_.size() || T_[P_] != '=') return false;
      ++P_;
      SkipBlanks();
      if (P_ >= T_.size() || (T_[P_] != '\'' && T_[P_] != '"')) return false;
      char q = T_[P_++];
      size_t end = T_.find(q, P_);
      if (end == std::string_view::npos) return false;
      if (!Unescape(T_.substr(P_, end - P_), value)) return false;
      P_ = end + 1;
      // Other attributes, such as the content='properties' that BuildRfh2 writes, are parsed and
      // ignored.
      if (attr == "dt") a.Dt = value;
      if (attr == "xsi:nil") a.Nil = value == "true" || value == "1";
    }
  }
  bool CloseTag(const std::string &name) {
    if (T_.compare(P_, 2, "</") != 0) return false;
    P_ += 2;
    std::string n;
    // Close tags must match by name, which rejects elements that overlap instead of nesting.
    if (!Name(n) || n != name) return false;
    SkipBlanks();
    if (P_ >= T_.size() || T_[P_] != '>') return false;
    ++P_;
    return true;
  }
  static bool Unescape(std::string_view in, std::string &out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
      char c = in[i];
      if (c == '<') return false;
      if (c != '&') {
        out += c;
        continue;
      }
      size_t semi = in.find(';', i);
      // Bounds the length of a reference. The largest code point, written &#x10FFFF; has its
      // semicolon nine places after the ampersand and so fits this limit.
      if (semi == std::string_view::npos || semi - i > 10) return false;
      std::string_view e = in.substr(i + 1, semi - i - 1);
      if (e == "lt") out += '<';
      else if (e == "gt") out += '>';
      else if (e == "amp") out += '&';
      else if (e == "quot") out += '"';
      else if (e == "apos") out += '\'';
      else if (!e.empty() && e[0] == '#') {
        bool hex = e.size() > 1 && (e[1] == 'x' || e[1] == 'X');
        std::string digits(e.substr(hex ? 2 : 1));
        if (digits.empty()) return false;
        char *end = nullptr;
        unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        if (*end != '\0' || cp > 0x10FFFF) return false;
        AppendUtf8(out, static_cast<uint32_t>(cp));
      } else {
        return false;
      }
      i = semi;
    }
    return true;
  }
  // The content of an element whose open tag was read, up to its close tag.
  bool Children(const std::string &self, std::vector<std::string> &path, PropertyList &out, int depth) {
    // Children and Element call each other once per nesting level, so this limit bounds the
    // recursion, and with it the stack, whatever a message brings.
    if (depth > kMaxDepth) return false;
    for (;;) {
      size_t textStart = P_;
      SkipBlanks();
      if (P_ >= T_.size()) return false;
      if (T_.compare(P_, 2, "</") == 0) return CloseTag(self);
      if (T_[P_] != '<') {
        P_ = textStart;
        return false;  // text beside elements: not a folder of properties
      }
      std::string name;
      Attributes a;
      if (!OpenTag(name, a)) return false;
      path.push_back(name);
      // An empty element is a property with empty text; any other is left to Element, which tells
      // a value from a group. The name is popped on failure as well, so path stays balanced.
      bool ok = a.Empty ? Leaf(path, a, {}, out) : Element(name, a, path, out, depth);
      path.pop_back();
      if (!ok) return false;
    }
  }
  // An element after its open tag: text then the close tag (a property), or
  // child elements (a group whose name is a prefix of theirs).
  bool Element(const std::string &name, const Attributes &a, std::vector<std::string> &path, PropertyList &out,
               int depth) {
    size_t start = P_;
    size_t lt = T_.find('<', P_);
    if (lt == std::string_view::npos) return false;
    std::string_view text = T_.substr(start, lt - start);
    // Blank text counts as a value only when a close tag follows: two blanks between the tags of
    // one element are a two-blank string, while blanks before a child element are layout. Text
    // followed by a child fails in CloseTag.
    bool blank = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (T_.compare(lt, 2, "</") == 0 || !blank) {
      P_ = lt;
      if (!CloseTag(name)) return false;
      std::string value;
      if (!Unescape(text, value)) return false;
      return Leaf(path, a, value, out);
    }
    return Children(name, path, out, depth + 1);
  }
  bool Leaf(const std::vector<std::string> &path, const Attributes &a, const std::string &text, PropertyList &out) {
    std::string field;
    // Joins the names below the folder with dots, so the path usr, a, b gives the field a.b.
    for (size_t i = 1; i < path.size(); ++i) field += (i > 1 ? "." : "") + path[i];
    if (path.size() < 2) return false;
    MQLONG type = MQTYPE_STRING;
    Property p;
    p.Name = NameOfField(path[0], field, type);
    if (!a.Dt.empty()) {
      type = -1;
      for (const DataType &d : kDataTypes) {
        if (a.Dt == d.Dt) type = d.Type;
      }
      if (type < 0) type = MQTYPE_STRING;  // an unknown type is read as its text
    }
    // Nil wins over the type, and the element's text is then ignored.
    if (a.Nil) {
      p.Value.Type = MQTYPE_NULL;
    } else if (!ValueFromText(type, text, p.Value)) {
      return false;
    }
    out.push_back(std::move(p));
    return true;
  }
  static bool ValueFromText(MQLONG type, const std::string &text, PropertyValue &v) {
    v = {};
    v.Type = type;
    switch (type) {
      case MQTYPE_STRING: v.Bytes = text; return true;
      case MQTYPE_BOOLEAN:
        if (text == "1" || text == "true" || text == "TRUE") v.Int = 1;
        else if (text == "0" || text == "false" || text == "FALSE") v.Int = 0;
        else return false;
        return true;
      case MQTYPE_BYTE_STRING: {
        // Two hex digits make one byte, so 4a6b gives 4A 6B and an odd count is refused.
        if (text.size() % 2) return false;
        for (size_t i = 0; i < text.size(); i += 2) {
          char h[3] = {text[i], text[i + 1], 0};
          char *end = nullptr;
          unsigned long b = std::strtoul(h, &end, 16);
          // strtoul would accept a blank or a sign in the first place; the isxdigit test refuses
          // it.
          if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(h[0]))) return false;
          v.Bytes += static_cast<char>(b);
        }
        return true;
      }
      case MQTYPE_FLOAT32:
      case MQTYPE_FLOAT64: {
        errno = 0;
        char *end = nullptr;
        v.Float = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0') return false;
        if (type == MQTYPE_FLOAT32) v.Float = static_cast<float>(v.Float);
        return true;
      }
      default: {
        errno = 0;
        char *end = nullptr;
        long long n = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno == ERANGE) return false;
        // Parses at full width and lets ConvertValueType check the range: 200 with dt i1 exceeds
        // 127 and is refused. One bad value fails the folder, which ReadRfh2Chain then keeps as
        // raw text.
        PropertyValue wide;
        wide.Type = MQTYPE_INT64;
        wide.Int = n;
        return ConvertValueType(wide, type, v) == MQRC_NONE;
      }
    }
  }

  std::string_view T_;
  size_t P_ = 0;
};

// The CCSIDs of folder text read as ASCII-compatible bytes.
bool ReadableNameValueCcsid(MQLONG ccsid) {
  constexpr MQLONG kReadable[] = {1208, 819, 437, 850, 1252, 367, 1051, 923, 858, 5348};
  return std::find(std::begin(kReadable), std::end(kReadable), ccsid) != std::end(kReadable);
}

// ---- Writing ----

void AppendEscaped(std::string &out, std::string_view s) {
  // Replaces exactly the five characters whose entities Unescape reads back.
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

std::string ValueText(const PropertyValue &v) {
  char buf[64];
  switch (v.Type) {
    case MQTYPE_STRING: {
      std::string s;
      AppendEscaped(s, v.Bytes);
      return s;
    }
    case MQTYPE_BOOLEAN: return v.Int ? "1" : "0";
    case MQTYPE_BYTE_STRING: {
      std::string s;
      for (unsigned char c : v.Bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        s += buf;
      }
      return s;
    }
    // Nine significant digits are enough to get the same float back, and seventeen the same
    // double.
    case MQTYPE_FLOAT32: std::snprintf(buf, sizeof buf, "%.9g", v.Float); return buf;
    case MQTYPE_FLOAT64: std::snprintf(buf, sizeof buf, "%.17g", v.Float); return buf;
    case MQTYPE_NULL: return "";
    default: std::snprintf(buf, sizeof buf, "%" PRId64, v.Int); return buf;
  }
}

// One property as an element of its folder: a dotted field is nested.
void AppendElement(std::string &out, const std::string &field, const PropertyValue &v, bool jmsDefault) {
  std::vector<std::string_view> parts;
  std::string_view f = field;
  // Splits at the dots; a.b.c becomes element a holding b holding c, the reverse of what Leaf
  // joins. The parts are views into field.
  for (size_t dot; (dot = f.find('.')) != std::string_view::npos; f.remove_prefix(dot + 1)) parts.push_back(f.substr(0, dot));
  parts.push_back(f);
  for (size_t i = 0; i + 1 < parts.size(); ++i) (out += '<').append(parts[i]) += '>';
  (out += '<').append(parts.back());
  // Strings and JMS fields of their table type carry no dt, because the reader assumes these types
  // when it is absent.
  if (v.Type == MQTYPE_NULL) {
    out += " xsi:nil='true'";
  } else if (v.Type != MQTYPE_STRING && !jmsDefault) {
    (out += " dt='") += DtOfType(v.Type);
    out += '\'';
  }
  out += '>';
  out += ValueText(v);
  for (size_t i = parts.size(); i-- > 0;) (out += "</").append(parts[i]) += '>';
}

void AppendFolder(std::vector<unsigned char> &out, const std::string &folder, MQLONG encoding) {
  // Pads with blanks to a multiple of four, and the length written includes them: 13 characters
  // are stored with length 16. FolderReader skips the padding.
  std::string f = folder;
  while (f.size() % 4) f += ' ';
  WriteUnsigned(out, static_cast<uint32_t>(f.size()), 4, ReversedInts(encoding));
  out.insert(out.end(), f.begin(), f.end());
}

}  // namespace

// ---- Names ----

std::string CanonicalName(std::string_view name) {
  // usr is the default folder, so usr.colour and colour name the same property and are compared in
  // the short form. The bare text usr. is left as it is.
  if (name.size() > 4 && name.compare(0, 4, "usr.") == 0) name.remove_prefix(4);
  return std::string(name);
}

MQLONG CheckPropertyName(std::string_view name) {
  if (name.empty() || name.size() > MQ_MAX_PROPERTY_NAME_LENGTH) return MQRC_PROPERTY_NAME_LENGTH_ERR;
  // Digits and dots are allowed only after the first character; bytes from 0x80 up pass anywhere,
  // so UTF-8 names work.
  auto start = [](unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80; };
  if (!start(static_cast<unsigned char>(name[0]))) return MQRC_PROPERTY_NAME_ERROR;
  for (size_t i = 1; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!(start(c) || std::isdigit(c) || c == '.')) return MQRC_PROPERTY_NAME_ERROR;
    // Every dot must separate two non-empty parts, as each part becomes an element name: a..b and
    // a. are refused.
    if (c == '.' && (name[i - 1] == '.' || i + 1 == name.size())) return MQRC_PROPERTY_NAME_ERROR;
  }
  return MQRC_NONE;
}

bool IsJmsFieldName(std::string_view name) {
  return std::any_of(std::begin(kJmsFields), std::end(kJmsFields), [&](const JmsField &j) { return name == j.Name; });
}

bool NameMatches(std::string_view pattern, std::string_view name) {
  if (!pattern.empty() && pattern.back() == '%') {
    pattern.remove_suffix(1);
    // Names from the usr folder are stored without a prefix, so a plain comparison would miss
    // them; the folder each name would be written to decides instead. JMSPriority is thus left
    // out, colour is taken.
    if (pattern == "usr.") {
      std::string folder, field;
      FieldOfName(std::string(name), folder, field);
      return folder == "usr";
    }
    std::string p = CanonicalName(pattern);
    // A lone % leaves an empty prefix, which matches every name.
    return name.substr(0, p.size()) == p;
  }
  return CanonicalName(pattern) == name;
}

// ---- Reading the chain ----

Rfh2Chain ReadRfh2Chain(const MQMD &md, std::span<const unsigned char> data) {
  // The MQMD describes the first header, and each header describes what comes after it; Encoding,
  // Ccsid and Format are carried forward in c in that way. The walk stops at the first header that
  // is not a sound version 2, and Length counts only the headers accepted.
  Rfh2Chain c;
  c.Encoding = md.Encoding;
  c.Ccsid = md.CodedCharSetId;
  std::memcpy(c.Format, md.Format, 8);
  bool first = true;
  size_t pos = 0;
  while (SameFormat(c.Format, MQFMT_RF_HEADER_2) && data.size() - pos >= kRfh2Fixed) {
    const unsigned char *h = data.data() + pos;
    if (std::memcmp(h, MQRFH_STRUC_ID, 4) != 0) break;
    MQLONG enc = c.Encoding;
    if (ReadLong(h + 4, enc) != MQRFH_VERSION_2) break;
    MQLONG length = ReadLong(h + 8, enc);
    // Keeps the whole header inside the data and makes each pass advance by at least 36 bytes, so
    // the loop ends.
    if (length < static_cast<MQLONG>(kRfh2Fixed) || static_cast<size_t>(length) > data.size() - pos) break;
    MQLONG nvCcsid = ReadLong(h + 32, enc);
    // The folders first, so that a damaged one leaves the header out of the chain.
    std::vector<std::string_view> folders;
    bool damaged = false;
    // Folders are a 4-byte length followed by that many bytes, up to the header's length exactly.
    // One to three leftover bytes, a negative length or one past the header's end mark it as
    // damaged.
    for (size_t at = kRfh2Fixed; at < static_cast<size_t>(length);) {
      if (static_cast<size_t>(length) - at < 4) {
        damaged = true;
        break;
      }
      MQLONG n = ReadLong(h + at, enc);
      at += 4;
      if (n < 0 || static_cast<size_t>(n) > static_cast<size_t>(length) - at) {
        damaged = true;
        break;
      }
      folders.emplace_back(reinterpret_cast<const char *>(h + at), static_cast<size_t>(n));
      at += static_cast<size_t>(n);
    }
    if (damaged) break;
    if (first) c.NameValueCcsid = nvCcsid;
    first = false;
    for (std::string_view f : folders) {
      std::string root;
      PropertyList props;
      // A folder whose CCSID is not readable, whose text does not parse or whose name is not a
      // property folder is kept byte for byte in OtherFolders, so a rebuilt header can carry it
      // on.
      if (ReadableNameValueCcsid(nvCcsid) && FolderReader(f).Read(root, props) && IsPropertyFolder(root)) {
        c.HasPropertyFolders = true;
        for (Property &p : props) c.Properties.push_back(std::move(p));
      } else {
        c.OtherFolders.emplace_back(f);
      }
    }
    // Read with enc, because the header's own numbers are in the encoding announced before it, not
    // in the one it announces.
    c.Encoding = ReadLong(h + 12, enc);
    c.Ccsid = ReadLong(h + 16, enc);
    std::memcpy(c.Format, h + 20, 8);
    pos += static_cast<size_t>(length);
    c.Length = pos;
  }
  if (c.Length == 0) {
    c.Encoding = md.Encoding;
    c.Ccsid = md.CodedCharSetId;
    std::memcpy(c.Format, md.Format, 8);
  }
  return c;
}

// encoding lays out the numbers of this header, while the three next arguments are stored in it to
// describe the data behind it. Properties are grouped by folder, so those of one folder that
// arrive apart still share one folder element.
std::vector<unsigned char> BuildRfh2(const PropertyList &props, const std::vector<std::string> &otherFolders,
                                     MQLONG encoding, MQLONG nextEncoding, MQLONG nextCcsid, const char *nextFormat) {
  // Folders in the order their first property was set.
  std::vector<std::pair<std::string, std::string>> folders;  // name, content
  for (const Property &p : props) {
    std::string folder, field;
    FieldOfName(p.Name, folder, field);
    auto it = std::find_if(folders.begin(), folders.end(), [&](const auto &f) { return f.first == folder; });
    if (it == folders.end()) it = folders.insert(folders.end(), {folder, {}});
    bool jmsDefault = false;
    for (const JmsField &j : kJmsFields) jmsDefault = jmsDefault || (p.Name == j.Name && p.Value.Type == j.Type);
    AppendElement(it->second, field, p.Value, jmsDefault);
  }
  bool reversed = ReversedInts(encoding);
  std::vector<unsigned char> out(MQRFH_STRUC_ID, MQRFH_STRUC_ID + 4);
  WriteUnsigned(out, MQRFH_VERSION_2, 4, reversed);
  WriteUnsigned(out, 0, 4, reversed);  // StrucLength, set below
  WriteUnsigned(out, static_cast<uint32_t>(nextEncoding), 4, reversed);
  WriteUnsigned(out, static_cast<uint32_t>(nextCcsid), 4, reversed);
  out.insert(out.end(), nextFormat, nextFormat + 8);
  WriteUnsigned(out, MQRFH_NO_FLAGS, 4, reversed);
  WriteUnsigned(out, 1208, 4, reversed);
  for (const auto &[name, content] : folders) {
    std::string f = "<" + name;
    if (name == "usr" || name == "mqext") f += " content='properties'";
    f += ">" + content + "</" + name + ">";
    AppendFolder(out, f, encoding);
  }
  for (const std::string &f : otherFolders) AppendFolder(out, f, encoding);
  std::vector<unsigned char> len;
  WriteUnsigned(len, static_cast<uint32_t>(out.size()), 4, reversed);
  // The total is known only now; StrucLength lies at offset 8, after the StrucId and Version.
  std::copy(len.begin(), len.end(), out.begin() + 8);
  return out;
}

// ---- Lookup ----

std::optional<PropertyValue> FindProperty(const MQMD &md, std::span<const unsigned char> data, std::string_view name) {
  if (!SameFormat(md.Format, MQFMT_RF_HEADER_2)) return std::nullopt;
  Rfh2Chain c = ReadRfh2Chain(md, data);
  std::string want = CanonicalName(name);
  // With duplicate names the first one in the chain wins.
  for (const Property &p : c.Properties) {
    if (p.Name == want) return p.Value;
  }
  return std::nullopt;
}

std::optional<PropertyValue> FindStoredProperty(const StoredMsg &m, std::string_view name) {
  if (!m.Body) return std::nullopt;
  return FindProperty(m.Md, *m.Body, name);
}

// ---- Delivery ----

PropertyDelivery DeliveryFor(MQLONG gmoOptions, bool hasHandle) {
  // The tests are in order of precedence: a request for no properties beats the MQRFH2 option, and
  // both beat a message handle.
  if (gmoOptions & MQGMO_NO_PROPERTIES) return PropertyDelivery::Strip;
  if (gmoOptions & MQGMO_PROPERTIES_FORCE_MQRFH2) return PropertyDelivery::AsStored;
  if (hasHandle) return PropertyDelivery::Prefix;
  return PropertyDelivery::AsStored;  // compatibility: an application without a handle sees the MQRFH2
}

bool ReshapeForDelivery(const MQMD &md, std::span<const unsigned char> data, PropertyDelivery how,
                        DeliveredData &out) {
  // False means that the message goes out unchanged and out has not been written.
  if (how == PropertyDelivery::AsStored || !SameFormat(md.Format, MQFMT_RF_HEADER_2)) return false;
  Rfh2Chain c = ReadRfh2Chain(md, data);
  if (!c.HasPropertyFolders) return false;
  out = {};
  // Folders that are not properties must still reach the application, so they get a new single
  // header in md's encoding, which describes the data after the chain. Without any, the chain
  // vanishes and out takes that description itself.
  if (!c.OtherFolders.empty()) {
    out.Data = BuildRfh2({}, c.OtherFolders, md.Encoding, c.Encoding, c.Ccsid, c.Format);
    out.Encoding = md.Encoding;
    out.Ccsid = md.CodedCharSetId;
    std::memcpy(out.Format, MQFMT_RF_HEADER_2, 8);
  } else {
    out.Encoding = c.Encoding;
    out.Ccsid = c.Ccsid;
    std::memcpy(out.Format, c.Format, 8);
  }
  out.Data.insert(out.Data.end(), data.begin() + static_cast<std::ptrdiff_t>(c.Length), data.end());
  if (how == PropertyDelivery::Prefix) out.Properties = std::move(c.Properties);
  return true;
}

std::vector<unsigned char> HandlePropertiesHeader(const PropertyList &props, const MQMD &md) {
  // The header takes over md's description of the body; TakeHandlePropertiesHeader puts it back
  // into md on removal.
  return BuildRfh2(props, {}, md.Encoding, md.Encoding, md.CodedCharSetId, md.Format);
}

size_t TakeHandlePropertiesHeader(MQMD &md, std::span<const unsigned char> data, PropertyList &props) {
  if (!SameFormat(md.Format, MQFMT_RF_HEADER_2) || data.size() < kRfh2Fixed) return 0;
  MQLONG length = ReadLong(data.data() + 8, md.Encoding);
  if (length < static_cast<MQLONG>(kRfh2Fixed) || static_cast<size_t>(length) > data.size()) return 0;
  MQMD first = md;
  // The span ends with the first header, so a header of the application's own behind it is not
  // consumed.
  Rfh2Chain c = ReadRfh2Chain(first, data.first(static_cast<size_t>(length)));
  // Only a header made up entirely of readable property folders is taken; removing any other would
  // lose data. Up to here md and props are unchanged, so a return of 0 has no effect on them.
  if (c.Length != static_cast<size_t>(length) || !c.HasPropertyFolders || !c.OtherFolders.empty()) return 0;
  props = std::move(c.Properties);
  md.Encoding = c.Encoding;
  md.CodedCharSetId = c.Ccsid;
  std::memcpy(md.Format, c.Format, 8);
  return c.Length;
}

// ---- MQI values ----

namespace {

size_t FixedSize(MQLONG type) {
  switch (type) {
    case MQTYPE_BOOLEAN: return 4;
    case MQTYPE_INT8: return 1;
    case MQTYPE_INT16: return 2;
    case MQTYPE_INT32: return 4;
    case MQTYPE_INT64: return 8;
    case MQTYPE_FLOAT32: return 4;
    case MQTYPE_FLOAT64: return 8;
    // 0 marks types without a fixed size; the callers test for it.
    default: return 0;
  }
}

int64_t SignExtend(uint64_t v, size_t n) {
  if (n >= 8) return static_cast<int64_t>(v);
  // Flipping the sign bit and subtracting it extends the sign: for n 1, 0xFF becomes 0x7F, less
  // 0x80 gives -1, while 0x05 stays 5.
  uint64_t sign = uint64_t{1} << (8 * n - 1);
  return static_cast<int64_t>((v ^ sign) - sign);
}

bool FitsType(int64_t v, MQLONG type) {
  switch (type) {
    case MQTYPE_INT8: return v >= INT8_MIN && v <= INT8_MAX;
    case MQTYPE_INT16: return v >= INT16_MIN && v <= INT16_MAX;
    case MQTYPE_INT32: return v >= INT32_MIN && v <= INT32_MAX;
    default: return true;
  }
}

bool IsInteger(MQLONG t) { return t == MQTYPE_INT8 || t == MQTYPE_INT16 || t == MQTYPE_INT32 || t == MQTYPE_INT64; }
bool IsFloat(MQLONG t) { return t == MQTYPE_FLOAT32 || t == MQTYPE_FLOAT64; }

}  // namespace

MQLONG ValueFromBuffer(MQLONG type, std::span<const unsigned char> bytes, MQLONG encoding, PropertyValue &out) {
  out = {};
  out.Type = type;
  switch (type) {
    case MQTYPE_NULL: return MQRC_NONE;
    case MQTYPE_STRING:
    case MQTYPE_BYTE_STRING: out.Bytes.assign(bytes.begin(), bytes.end()); return MQRC_NONE;
    default: break;
  }
  size_t n = FixedSize(type);
  if (n == 0) return MQRC_PROPERTY_TYPE_ERROR;
  if (bytes.size() != n) return MQRC_BUFFER_LENGTH_ERROR;
  if (IsFloat(type)) {
    uint64_t raw = ReadUnsigned(bytes.data(), n, ReversedFloats(encoding));
    if (n == 4) {
      uint32_t r32 = static_cast<uint32_t>(raw);
      float f;
      // memcpy moves the bit pattern into the float; a cast would convert the number instead.
      std::memcpy(&f, &r32, 4);
      out.Float = f;
    } else {
      std::memcpy(&out.Float, &raw, 8);
    }
    return MQRC_NONE;
  }
  int64_t v = SignExtend(ReadUnsigned(bytes.data(), n, ReversedInts(encoding)), n);
  // Any nonzero boolean becomes 1.
  out.Int = type == MQTYPE_BOOLEAN ? (v != 0) : v;
  return MQRC_NONE;
}

std::vector<unsigned char> ValueToBuffer(const PropertyValue &v, MQLONG encoding) {
  std::vector<unsigned char> out;
  if (v.Type == MQTYPE_STRING || v.Type == MQTYPE_BYTE_STRING) return {v.Bytes.begin(), v.Bytes.end()};
  size_t n = FixedSize(v.Type);
  // MQTYPE_NULL and unknown types give an empty buffer.
  if (n == 0) return out;
  if (IsFloat(v.Type)) {
    uint64_t raw = 0;
    if (n == 4) {
      float f = static_cast<float>(v.Float);
      uint32_t r32;
      std::memcpy(&r32, &f, 4);
      raw = r32;
    } else {
      std::memcpy(&raw, &v.Float, 8);
    }
    WriteUnsigned(out, raw, n, ReversedFloats(encoding));
    return out;
  }
  // Negative values keep their two's complement form when cut to n bytes: -2 as MQTYPE_INT16 gives
  // FF FE in normal byte order.
  WriteUnsigned(out, static_cast<uint64_t>(v.Int), n, ReversedInts(encoding));
  return out;
}

MQLONG ConvertValueType(const PropertyValue &in, MQLONG type, PropertyValue &out) {
  if (type == MQTYPE_AS_SET || type == in.Type) {
    out = in;
    return MQRC_NONE;
  }
  // Clears out before the value of in is read, so the two must be different objects.
  out = {};
  out.Type = type;
  char buf[64];
  if (type == MQTYPE_STRING) {
    if (in.Type == MQTYPE_BOOLEAN) out.Bytes = in.Int ? "TRUE" : "FALSE";
    else if (IsInteger(in.Type)) std::snprintf(buf, sizeof buf, "%" PRId64, in.Int), out.Bytes = buf;
    else if (IsFloat(in.Type)) std::snprintf(buf, sizeof buf, in.Type == MQTYPE_FLOAT32 ? "%.9g" : "%.17g", in.Float), out.Bytes = buf;
    else return MQRC_PROP_CONV_NOT_SUPPORTED;
    return MQRC_NONE;
  }
  if (in.Type == MQTYPE_STRING) {
    const std::string &s = in.Bytes;
    char *end = nullptr;
    errno = 0;
    if (type == MQTYPE_BOOLEAN) {
      if (s == "TRUE" || s == "true" || s == "1") out.Int = 1;
      else if (s == "FALSE" || s == "false" || s == "0") out.Int = 0;
      else return MQRC_PROP_NUMBER_FORMAT_ERROR;
      return MQRC_NONE;
    }
    if (IsInteger(type)) {
      long long n = std::strtoll(s.c_str(), &end, 10);
      // The whole string must be a number in range: 12x, an empty string and 300 for MQTYPE_INT8
      // are refused.
      if (s.empty() || *end != '\0' || errno == ERANGE || !FitsType(n, type)) return MQRC_PROP_NUMBER_FORMAT_ERROR;
      out.Int = n;
      return MQRC_NONE;
    }
    if (IsFloat(type)) {
      double d = std::strtod(s.c_str(), &end);
      if (s.empty() || *end != '\0') return MQRC_PROP_NUMBER_FORMAT_ERROR;
      out.Float = type == MQTYPE_FLOAT32 ? static_cast<float>(d) : d;
      return MQRC_NONE;
    }
    return MQRC_PROP_CONV_NOT_SUPPORTED;
  }
  if (IsInteger(in.Type) && IsInteger(type)) {
    // Widening always fits; narrowing fails rather than cutting the value, so 300 converts to
    // MQTYPE_INT16 but not to MQTYPE_INT8.
    if (!FitsType(in.Int, type)) return MQRC_PROP_NUMBER_FORMAT_ERROR;
    out.Int = in.Int;
    return MQRC_NONE;
  }
  if (IsFloat(in.Type) && IsFloat(type)) {
    out.Float = type == MQTYPE_FLOAT32 ? static_cast<float>(in.Float) : in.Float;
    return MQRC_NONE;
  }
  // Integer to float, float to integer and boolean to number all end here.
  return MQRC_PROP_CONV_NOT_SUPPORTED;
}

}  // namespace pelkqm
