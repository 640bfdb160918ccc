// Constant naming as the display engine calls it (see naming_seam.h). The
// look-ups follow the naming rules over whatever table ResolveTable gives.
#include "display/naming_seam.h"

#include <cstdio>
#include <cstring>

#include "display/convert_seam.h"
#include "display/display_context.h"
#include "display/struct_model.h"

namespace {

// Appends a CCSID 850 text to `out` at `at`, at most kItemMax characters in all.
int Put(char16_t *out, int at, const char *text) {
  // The limit is on the total length in `out`, not on this text, so chained calls share one budget
  // of kItemMax characters and whatever goes past it is dropped. No terminator is written; the
  // returned position is the only record of the length.
  for (const char *p = text; *p != 0 && at < kItemMax; ++p) out[at++] = static_cast<unsigned char>(*p);
  return at;
}

// Whether the field bytes hold the row's text followed by blanks only.
bool StringMatches(int ccsid, const unsigned char *bytes, int length, const char *text) {
  int n = static_cast<int>(std::strlen(text));
  // Also keeps the loop below from reading past the field.
  if (length < n) return false;
  for (int i = 0; i < n; ++i) {
    unsigned char b = ccsid == 850 ? bytes[i] : ByteTo850(ccsid, bytes[i]);
    if (b != static_cast<unsigned char>(text[i])) return false;
  }
  // The tail is compared untranslated, so the blank has to be the one of the field's own CCSID.
  // With text "ABC" and a field of 8 bytes, three bytes are translated and compared and the other
  // five must equal this blank.
  unsigned char blank = CodesOf(ccsid).BlankByte;
  for (int i = n; i < length; ++i) {
    if (bytes[i] != blank) return false;
  }
  return true;
}

}  // namespace

// Built-in tables are provided by the naming module; until then there are none.
ConstTable ResolveTable(TableId) { return nullptr; }

// Returns the number of characters put in `out`, which needs room for kItemMax. A row that has the
// value but no description does not end the search, so a later row with the same value can still
// supply one.
int AppendValueName(const FieldDef &field, std::int64_t value, char16_t *out) {
  if (field.Values == nullptr) return 0;
  for (const ConstRow *row = field.Values; row->Name != nullptr; ++row) {
    if (row->Value == value && row->Description != nullptr && row->Description[0] != 0) {
      int at = Put(out, 0, " (");
      at = Put(out, at, row->Description);
      return Put(out, at, ")");
    }
  }
  if (field.Flags & kFieldNoUnrecognised) return 0;
  return Put(out, 0, " (Unrecognised)");
}

int AppendStringName(int ccsid, const FieldDef &field, const unsigned char *bytes, int length, char16_t *out) {
  if (field.Values == nullptr) return 0;
  for (const ConstRow *row = field.Values; row->Name != nullptr; ++row) {
    // String tables carry the address of the text in the integer column, hence the cast back to a
    // pointer.
    const char *text = reinterpret_cast<const char *>(row->Value);
    if (text == nullptr || !StringMatches(ccsid, bytes, length, text)) continue;
    int at = Put(out, 0, " ");
    at = Put(out, at, row->Name);
    // A description equal to the name is left out, so that the same word is not shown twice.
    if (row->Description != nullptr && row->Description[0] != 0 && std::strcmp(row->Description, row->Name) != 0) {
      at = Put(out, at, " (");
      at = Put(out, at, row->Description);
      at = Put(out, at, ")");
    }
    return at;
  }
  if (field.Flags & kFieldNoUnrecognised) return 0;
  return Put(out, 0, " (Unrecognised)");
}

int AppendFormatName(int ccsid, const FieldDef &field, const unsigned char *format8, char16_t *out) {
  if (field.Values == nullptr) return 0;
  for (const ConstRow *row = field.Values; row->Name != nullptr; ++row) {
    const char *text = reinterpret_cast<const char *>(row->Value);
    if (text == nullptr) continue;
    // Format names are stored padded to 8; compare without their blanks.
    char name[9] = {};
    // Copies at most 8 characters, so the ninth byte stays zero from the initializer and the name
    // is terminated even when all 8 are used.
    std::strncpy(name, text, 8);
    for (int i = 7; i >= 0 && name[i] == ' '; --i) name[i] = 0;
    // Reads 8 bytes at `format8` whatever the name's length.
    if (!StringMatches(ccsid, format8, 8, name)) continue;
    if (row->Description == nullptr) return 0;
    int at = Put(out, 0, " (");
    at = Put(out, at, row->Description);
    return Put(out, at, ")");
  }
  return Put(out, 0, " (Unrecognised)");
}

int AppendFloatName(const FieldDef &field, const char16_t *, int, char16_t *out) {
  if (field.Values == nullptr) return 0;
  if (field.Flags & kFieldNoUnrecognised) return 0;
  return Put(out, 0, " (Unrecognised)");
}

void WriteFlagLines(LineWriterFn writer, void *user, DisplayContext &context, const FieldDef &field,
                    std::uint32_t value, int width, int indent) {
  if (field.Values == nullptr || value == 0) return;
  const char *format = width == 1 ? "%2.2X %s" : width == 2 ? "%4.4X %s" : "%8.8X %s";
  std::uint32_t remaining = value;
  for (const ConstRow *row = field.Values; row->Name != nullptr; ++row) {
    // Narrowing drops the sign extension of the stored value: 0xFFFFFFFF80000000 becomes
    // 0x80000000, which can then match the flag word.
    std::uint32_t bits = static_cast<std::uint32_t>(row->Value);
    // A row counts only if all its bits are still unclaimed, so table order matters: for value 7
    // and rows 3, 1, 4, row 3 is shown, row 1 is skipped because its bit is taken, and row 4
    // leaves nothing over.
    if (bits == 0 || (remaining & bits) != bits) continue;
    LineBuilder line;
    line.Blanks(indent);
    char item[kItemMax + 1];
    std::snprintf(item, sizeof item, format, bits, row->Description != nullptr ? row->Description : "");
    // Descriptions may hold characters beyond 7-bit, so the item is decoded from CCSID 850 here
    // instead of going through Printf, which appends its result as ASCII.
    line.Text850(item);
    writer(user, &context, line.Data(), line.Length());
    remaining &= ~bits;
  }
  // Bits that no row claimed are shown together on one last line.
  if (remaining != 0) {
    LineBuilder line;
    line.Blanks(indent);
    line.Printf(width == 1 ? "%2.2X ** Unrecognised **" : width == 2 ? "%4.4X ** Unrecognised **"
                                                                     : "%8.8X ** Unrecognised **",
                remaining);
    writer(user, &context, line.Data(), line.Length());
  }
}
