// Dates and times held as digits in a fixed layout ("YYYY-MM-DD", "JJJYY",
// "hhmmss"): the check of a layout when a format file is read, and the
// rendering of a field's data through its layout.
#pragma once

#include <string>
#include <string_view>

#include "display/struct_model.h"

// True when every run of letters is made of the tokens YYYY, YY, yy, MM,
// DD, hh, mm, ss, xx and JJJ (matched in that order at each position).
bool ValidDateLayout(std::string_view layout);

// Where the data comes from: its CCSID and whether code-page information
// exists for it.
struct DateDataInfo {
  int Ccsid = 850;
  bool Ebcdic = false;
  bool HaveCharset = true;
};

// Appends the date and time text of a field with a date layout (or of kind
// 27, "YYYYMMDD", or 28, "hhmmssxx") for its `length` bytes at `data`:
// "hh:mm:ss.xx " then "15th March 2024 " (or "'24 " for a yy year), each
// part only when the layout has it. Blank or zero data, a field without
// layout, and data without code-page information write nothing and
// succeed. On failure the display form (`quiet` false) replaces what it
// wrote by "Invalid"; the quiet form (summary line) keeps it. In quiet form
// a trailing blank is dropped. True on success.
bool FormatDateLayout(const FieldDef &field, const unsigned char *data, int length, const DateDataInfo &info,
                      bool quiet, std::string &out);
