// The character set of an XML body: a byte order mark, the byte pattern of
// "<" or "<?xml" in UTF-16 or EBCDIC, and the encoding named by the XML
// declaration, as the XML recommendation's autodetection reads them.
#include "formatters/xml_encoding.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "convert/ccsid_map.h"
#include "convert/decode.h"
#include "convert/ebcdic.h"

namespace formatters {

namespace {

// An encoding name and its CCSID; names are compared without regard to
// case, "-" and "_". First match wins.
struct EncodingName {
  std::string_view Name;
  int Ccsid;
};

constexpr EncodingName kEncodingNames[] = {
    {"utf8", 1208},         {"utf16", 1200},       {"utf16be", 1200},     {"utf16le", 1202},
    {"iso10646ucs2", 1200}, {"ucs2", 1200},        {"usascii", 819},      {"ascii", 819},
    {"iso88591", 819},      {"latin1", 819},       {"iso88592", 912},     {"iso88593", 913},
    {"iso88594", 914},      {"iso88595", 915},     {"iso88596", 1089},    {"iso88597", 813},
    {"iso88598", 916},      {"iso88599", 920},     {"iso885910", 919},    {"iso885913", 921},
    {"iso885915", 923},     {"shiftjis", 943},     {"sjis", 943},         {"mskanji", 943},
    {"windows31j", 943},    {"cp932", 943},        {"xsjis", 943},        {"eucjp", 33722},
    {"xeucjp", 33722},      {"euckr", 970},        {"gb2312", 1383},      {"gbk", 1386},
    {"gb18030", 5488},      {"big5", 950},         {"koi8r", 878},        {"ebcdiccpus", 37},
    {"ebcdiccpca", 37},     {"ebcdiccpnl", 37},    {"ebcdiccpwt", 37},    {"ebcdiccpgb", 285},
    {"ebcdiccpfr", 297},    {"ebcdiccpit", 280},   {"ebcdiccpes", 284},   {"ebcdiccpdk", 277},
    {"ebcdiccpno", 277},    {"ebcdiccpfi", 278},   {"ebcdiccpse", 278},   {"ebcdiccpch", 500},
    {"ebcdiccpbe", 500},
};

// A name folded for the comparison: lower case, "-" and "_" dropped.
std::string Folded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

// "IBM037", "IBM-1047", "CP500", "CCSID01140", "windows-1252": the number
// after the prefix, when a converter exists for it.
int NumberedName(const std::string &folded) {
  constexpr std::string_view kPrefixes[] = {"ibm", "cp", "ccsid", "windows"};
  for (std::string_view prefix : kPrefixes) {
    if (folded.size() <= prefix.size() || folded.compare(0, prefix.size(), prefix) != 0) continue;
    std::string digits = folded.substr(prefix.size());
    if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    int number = std::atoi(digits.c_str());
    return number > 0 && IsCcsidKnown(number) ? number : 0;
  }
  return 0;
}

bool IsUtf16(int ccsid) { return ccsid == 1200 || ccsid == 1202 || ccsid == 13488 || ccsid == 1201; }

// The encoding name in the declaration at the start of the text, or empty.
std::u16string DeclaredName(const char16_t *text, int count) {
  std::u16string_view t(text, static_cast<size_t>(count));
  if (!t.starts_with(u"<?xml")) return {};
  size_t close = t.find(u"?>");
  std::u16string_view decl = t.substr(0, close);
  size_t at = decl.find(u"encoding");
  if (at == std::u16string_view::npos) return {};
  at += 8;
  auto skipSpace = [&] {
    while (at < decl.size() && (decl[at] == u' ' || decl[at] == u'\t' || decl[at] == u'\n' || decl[at] == u'\r')) ++at;
  };
  skipSpace();
  if (at >= decl.size() || decl[at] != u'=') return {};
  ++at;
  skipSpace();
  if (at >= decl.size() || (decl[at] != u'"' && decl[at] != u'\'')) return {};
  char16_t quote = decl[at++];
  size_t end = decl.find(quote, at);
  if (end == std::u16string_view::npos || end - at > 40) return {};
  return std::u16string(decl.substr(at, end - at));
}

// Undecodable bytes among the first few kilobytes in `ccsid`.
int Undecodable(const unsigned char *b, int n, int ccsid) {
  constexpr int kSample = 4096;
  static char16_t text[kSample];
  // The sample ends after a byte that ends every character.
  int m = n < kSample ? n : kSample;
  if (m < n) {
    int cut = m;
    while (cut > 0 && b[cut - 1] >= 0x30) --cut;
    if (cut > 0) m = cut;
  }
  int count = DecodeCharacters(b, m, ccsid <= 0 ? 819 : ccsid,
                               DecodeQuiet | DecodeMarkInvalid, text, nullptr, kSample);
  int bad = 0;
  for (int i = 0; i < count; ++i) bad += text[i] == u'\u001A';
  return bad;
}

}  // namespace

// See xml_encoding.h.
int CcsidOfEncodingName(std::string_view name) {
  std::string folded = Folded(name);
  for (const EncodingName &row : kEncodingNames) {
    if (folded == row.Name) return row.Ccsid;
  }
  return NumberedName(folded);
}

// See xml_encoding.h.
bool XmlSignature(const unsigned char *b, int n) {
  if (b == nullptr || n < 2) return false;
  if (n >= 4 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF && b[3] == '<') return true;
  if (n >= 4 && ((b[0] == 0xFE && b[1] == 0xFF && b[2] == 0 && b[3] == '<') ||
                 (b[0] == 0xFF && b[1] == 0xFE && b[2] == '<' && b[3] == 0))) {
    return true;
  }
  if (n >= 4 && b[0] == 0 && b[1] == '<' && b[2] == 0 && b[3] != 0) return true;
  if (n >= 4 && b[0] == '<' && b[1] == 0 && b[2] != 0 && b[3] == 0) return true;
  // "<?xm" in the EBCDIC code pages.
  return n >= 5 && b[0] == 0x4C && b[1] == 0x6F && b[2] == 0xA7 && b[3] == 0x94 && b[4] == 0x93;
}

// See xml_encoding.h.
XmlEncoding XmlBodyEncoding(const unsigned char *b, int n, int messageCcsid) {
  XmlEncoding found{messageCcsid, 0};
  if (b == nullptr || n <= 0) return found;
  // The family of the bytes: what the mark or the first characters show.
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    return {1208, 3};
  }
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return {1200, 2};
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return {1202, 2};
  int family = messageCcsid;
  if (n >= 4 && b[0] == 0 && b[1] == '<' && b[2] == 0) {
    return {1200, 0};
  } else if (n >= 4 && b[0] == '<' && b[1] == 0 && b[3] == 0) {
    return {1202, 0};
  } else if (n >= 5 && b[0] == 0x4C && b[1] == 0x6F && b[2] == 0xA7 && b[3] == 0x94 && b[4] == 0x93) {
    if (!IsEbcdicCcsid(messageCcsid)) family = 37;
  } else if (IsUtf16(messageCcsid) || IsEbcdicCcsid(messageCcsid)) {
    return found;  // the bytes say nothing against the message's CCSID
  } else if (!(n >= 5 && b[0] == '<' && b[1] == '?' && b[2] == 'x' && b[3] == 'm' && b[4] == 'l')) {
    return found;
  }
  // The declaration, read in the family's characters, names the member.
  char16_t text[160];
  int count = DecodeCharacters(b, n < 160 ? n : 160, family <= 0 ? 819 : family, DecodeQuiet, text, nullptr, 160);
  std::u16string name = DeclaredName(text, count);
  std::string ascii;
  for (char16_t c : name) {
    if (c >= 0x80) return {family, 0};
    ascii.push_back(static_cast<char>(c));
  }
  int declared = ascii.empty() ? 0 : CcsidOfEncodingName(ascii);
  if (declared == 0 || IsUtf16(declared)) return {family, 0};  // UTF-16 without its pattern is not UTF-16
  bool ebcdicBytes = IsEbcdicCcsid(family);
  if (IsEbcdicCcsid(declared) != ebcdicBytes) return {family, 0};
  // A body converted on its way (a get with conversion) keeps the
  // declaration of its first form: the message's CCSID then reads it.
  if (declared != family && Undecodable(b, n, declared) > 0 && Undecodable(b, n, family) == 0) return {family, 0};
  return {declared, 0};
}

}  // namespace formatters
