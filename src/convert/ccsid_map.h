// From IBM CCSIDs to code page numbers and to the converters that do the
// work. A CCSID or a code page number is looked up once per process.
#pragma once

#include <cstdint>
#include <string>

// The Windows code page number of an IBM CCSID. CCSIDs that are not in the
// table (37, 437, 500, 850, 1200, 1250 to 1258 and all others) are already
// code page numbers and come back unchanged.
int32_t CcsidToCodePage(int32_t ccsid);

// The CCSID whose code page is codePage in the table of CcsidToCodePage, or
// codePage itself when it is not one of the table's code pages.
int32_t CodePageToCcsid(int32_t codePage);

// True when a converter exists for this CCSID or code page number.
bool IsCcsidKnown(int32_t ccsidOrCodePage);

// The canonical name of the converter chosen for a CCSID or code page, or an
// empty string when there is none. For diagnostics and tests.
std::string ConverterName(int32_t ccsidOrCodePage);
