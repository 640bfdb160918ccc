/*
 * Finds CCSID names by linear scan of a shared table.
 */
#include "convert/ccsid_names.h"

#include "convert/ccsid_table.h"

ConstTable CcsidNames() { return ConstTables::Ccsids; }

const ConstRow *FindCcsidName(int32_t value) {
  // The row must stay a reference, since its address is returned.
  for (const ConstRow &row : ConstTables::Ccsids)
    if (row.Value.Number == value) return &row;
  return nullptr;
}
