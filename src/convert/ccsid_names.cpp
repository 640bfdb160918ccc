#include "convert/ccsid_names.h"

namespace {

constexpr CcsidNameRow Rows[] = {
    {0, "MQCCSI_Q_MGR", "Queue Manager"},
    {-2, "MQCCSI_INHERIT", "Inherit"},
    {-1, "MQCCSI_EMBEDDED", "Embedded"},
    {-3, "MQCCSI_APPL", "Application"},
    {-4, "MQCCSI_AS_PUBLISHED", "As Published"},
    {37, "USA EBCDIC", "USA EBCDIC"},
    {437, "IBM PC", "IBM PC"},
    {500, "UK EBCDIC", "UK EBCDIC"},
    {708, "Arabic ASCII", "Arabic ASCII"},
    {737, "Greek ASCII", "Greek ASCII"},
    {819, "ISO 8859-1 ASCII", "ISO 8859-1 ASCII"},
    {850, "DOS Latin 1", "DOS Latin 1"},
    {863, "French ASCII", "French ASCII"},
    {866, "Russian ASCII", "Russian ASCII"},
    {874, "Thai ASCII", "Thai ASCII"},
    {1208, "UTF-8", "UTF-8"},
    {1250, "Latin - Central European", "Latin - Central European"},
    {1251, "Cyrillic", "Cyrillic"},
    {1252, "Latin - Western European", "Latin - Western European"},
    {1253, "Greek", "Greek"},
    {1254, "Turkish", "Turkish"},
    {1255, "Hebrew", "Hebrew"},
    {1256, "Arabic", "Arabic"},
    {1257, "Baltic", "Baltic"},
    {1258, "Vietnamese", "Vietnamese"},
};

} // namespace

std::span<const CcsidNameRow> CcsidNames() { return Rows; }

const CcsidNameRow *FindCcsidName(int32_t value) {
  for (const CcsidNameRow &row : Rows)
    if (row.Value == value) return &row;
  return nullptr;
}
