#include "convert/ccsid_map.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "convert/icu_converters.h"

namespace {

// One row of the CCSID to code page table.
struct CodePageRow {
  int32_t Ccsid;    // IBM CCSID
  int32_t CodePage; // Windows code page of the same characters
};

constexpr CodePageRow CodePages[] = {
    {273, 20273},  {277, 20277},  {278, 20278},  {280, 20280},  {284, 20284},
    {285, 20285},  {290, 20290},  {297, 20297},  {420, 20420},  {423, 20423},
    {424, 20424},  {805, 20905},  {813, 28597},  {819, 28591},  {833, 20833},
    {838, 20838},  {871, 20871},  {878, 20866},  {880, 20880},  {913, 28593},
    {914, 28594},  {916, 28598},  {919, 28600},  {920, 28599},  {921, 28603},
    {923, 28605},  {924, 20924},  {930, 50930},  {931, 50931},  {933, 50933},
    {935, 50935},  {936, 50936},  {937, 50937},  {939, 50939},  {1025, 21025},
    {1089, 28596}, {1111, 28592}, {1124, 28595}, {1168, 21866}, {1208, 65001},
    {4902, 57002},
};

// Converters whose ICU name is not "ibm-<number>": the Unicode forms by
// CCSID, and code pages that ICU spells its own way.
struct NamedConverter {
  int32_t Number;         // CCSID or code page number
  std::string_view Name;  // ICU converter name
};

constexpr NamedConverter NamedConverters[] = {
    {1200, "UTF-16BE"},  // UTF-16, big-endian
    {1202, "UTF-16LE"},  // UTF-16, little-endian
    {13488, "UTF-16BE"}, // UCS-2, big-endian
    {1208, "UTF-8"},
    {708, "ASMO-708"}, // ICU's alias of ISO 8859-6, which code page 708 is
    // IBM's tables of these numbers predate the euro sign; the Windows
    // forms, which messages in these CCSIDs are written with, have it.
    {874, "windows-874"},
    {1250, "windows-1250"},
    {1251, "windows-1251"},
    {1252, "windows-1252"},
    {1253, "windows-1253"},
    {1254, "windows-1254"},
    {1255, "windows-1255"},
    {1256, "windows-1256"},
    {1257, "windows-1257"},
    {1258, "windows-1258"},
    {65001, "UTF-8"},
    {65000, "UTF-7"},
    {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"},
    {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},
    {50227, "ISO-2022-CN"},
    {57002, "ISCII,version=0"}, // Devanagari
    {57003, "ISCII,version=1"}, // Bengali
    {57004, "ISCII,version=5"}, // Tamil
    {57005, "ISCII,version=6"}, // Telugu
    {57006, "ISCII,version=1"}, // Assamese, written in the Bengali script
    {57007, "ISCII,version=4"}, // Oriya
    {57008, "ISCII,version=7"}, // Kannada
    {57009, "ISCII,version=8"}, // Malayalam
    {57010, "ISCII,version=3"}, // Gujarati
    {57011, "ISCII,version=2"}, // Punjabi (Gurmukhi)
};

// Tries one ICU name; null when ICU has no such converter.
UConverter *TryOpen(const char *name, UErrorCode &lastError) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter *converter = ucnv_open(name, &error);
  if (U_FAILURE(error)) {
    lastError = error;
    return nullptr;
  }
  return converter;
}

// Opens the converter for a CCSID or code page: a named Unicode or special
// form first, then IBM's own table by CCSID (a code page of the table is
// taken back to its CCSID), then ICU's Windows names for the code page.
UConverter *OpenByNumber(int32_t number, UErrorCode &error) {
  error = U_FILE_ACCESS_ERROR;
  for (const NamedConverter &named : NamedConverters)
    if (named.Number == number) return TryOpen(std::string(named.Name).c_str(), error);
  if (number <= 0) return nullptr;
  const int32_t ccsid = CodePageToCcsid(number);
  const int32_t codePage = CcsidToCodePage(ccsid);
  char name[32];
  std::snprintf(name, sizeof name, "ibm-%d", static_cast<int>(ccsid));
  if (UConverter *c = TryOpen(name, error)) return c;
  std::snprintf(name, sizeof name, "windows-%d", static_cast<int>(codePage));
  return TryOpen(name, error);
}

// One cached lookup: the converter, or why there is none.
struct CacheEntry {
  UConverter *Converter = nullptr; // null when no converter exists
  UErrorCode Error = U_ZERO_ERROR; // the open failure
};

std::recursive_mutex &CacheLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Never freed: converters live as long as the process.
std::unordered_map<int32_t, CacheEntry> &Cache() {
  static auto *cache = new std::unordered_map<int32_t, CacheEntry>();
  return *cache;
}

// Looks up (and on first use opens) a converter; the cache lock is held.
const CacheEntry &Lookup(int32_t number) {
  auto &cache = Cache();
  auto it = cache.find(number);
  if (it != cache.end()) return it->second;
  CacheEntry entry;
  entry.Converter = OpenByNumber(number, entry.Error);
  if (entry.Converter) entry.Error = U_ZERO_ERROR;
  return cache.emplace(number, entry).first->second;
}

} // namespace

ConverterLease::ConverterLease(int32_t ccsidOrCodePage) : Lock(CacheLock()) {
  const CacheEntry &entry = Lookup(ccsidOrCodePage);
  Converter = entry.Converter;
  Error = entry.Error;
  if (Converter) ucnv_reset(Converter);
}

int32_t CcsidToCodePage(int32_t ccsid) {
  for (const CodePageRow &row : CodePages)
    if (row.Ccsid == ccsid) return row.CodePage;
  return ccsid;
}

int32_t CodePageToCcsid(int32_t codePage) {
  for (const CodePageRow &row : CodePages)
    if (row.CodePage == codePage) return row.Ccsid;
  return codePage;
}

bool IsCcsidKnown(int32_t ccsidOrCodePage) {
  return static_cast<bool>(ConverterLease(ccsidOrCodePage));
}

std::string ConverterName(int32_t ccsidOrCodePage) {
  ConverterLease lease(ccsidOrCodePage);
  if (!lease) return {};
  UErrorCode error = U_ZERO_ERROR;
  const char *name = ucnv_getName(lease.Get(), &error);
  return U_SUCCESS(error) && name ? std::string(name) : std::string();
}
