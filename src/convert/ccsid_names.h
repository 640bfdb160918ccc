// Names of CCSID values, shown next to CCSID fields in the display. The
// rows are the display's own CCSID value table (ConstTables::Ccsids), so
// that one list serves both.
#pragma once

#include <cstdint>

#include "common/const_row.h"

// The rows in table order; the first row with a value wins.
ConstTable CcsidNames();

// The row naming a CCSID value, or null.
const ConstRow *FindCcsidName(int32_t value);
