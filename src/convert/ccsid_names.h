// Names of CCSID values, shown next to CCSID fields in the display.
#pragma once

#include <cstdint>
#include <span>

// One named CCSID value.
struct CcsidNameRow {
  int32_t Value;           // the CCSID or MQCCSI_ constant
  const char *Name;        // symbolic name
  const char *Description; // text shown in the display
};

// The rows in table order; the first row with a value wins.
std::span<const CcsidNameRow> CcsidNames();

// The row naming a CCSID value, or null.
const CcsidNameRow *FindCcsidName(int32_t value);
