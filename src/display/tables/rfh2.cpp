// The rules-and-formatting headers: MQRFH2 with its name/value sections,
// and the older MQRFH.
#include "display/tables/catalogue.h"

using namespace catalogue;

namespace {

FieldDef kRfhFlags{.Label = "RFH Flags", .Kind = kFlags32, .Length = 4};
FieldDef kNameValueCcsid{.Label = "NameVal CCSID", .Kind = kInt32, .Length = 4};
// The length counts the data that follows and not its own four bytes, hence kRowLengthPlus4: a
// value of 32 means a section of 36 bytes.
FieldDef kXmlLength{.Label = "XML Length", .Kind = kInt32, .Length = 4};
FieldDef kXml{.Label = "Xml", .Kind = kXmlSection, .Length = 0};

FieldRow kXmlSectionRows[] = {
    Row(kXmlLength, 3 | kRowLengthPlus4),
    Row(kXml, 1 | kRowPad4),
    {},
};

}  // namespace

// A section has no encoding field, so its length is read in the byte order of the MQRFH2 around
// it.
StructDef kXmlSectionDef{.Title = "XML Section", .Flags = kStructParentByteOrder, .Rows = kXmlSectionRows};

namespace {

FieldDef kXmlSections{.Label = "XML Sections", .Kind = kNameValueSections, .Length = 0, .Struct = &kXmlSectionDef};

// The fixed part is 36 bytes. The name/value CCSID applies to the text of the sections and so
// comes before them.
FieldRow kRfh2Rows[] = {
    Row(StrucId, 3),
    Row(Version, 3 | kRowVersion),
    Row(StrucLength, 3 | kRowStrucLength),
    Row(Encoding, 3 | kRowEncoding),
    Row(Ccsid, 3 | kRowCcsid),
    Row(Format, 3),
    Row(kRfhFlags, 3),
    Row(kNameValueCcsid, 2 | kRowNameValueCcsid),
    Row(kXmlSections, 1),
    {},
};

// The string has no length field; it fills what StrucLength leaves after the 32 fixed bytes.
FieldDef kRfhString{.Label = "RFH String", .Kind = kZeroCutChars, .Length = 0};

FieldRow kRfhRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(StrucLength, 3 | kRowStrucLength),
    Row(Encoding, 3 | kRowEncoding),
    Row(Ccsid, 3 | kRowCcsid),
    Row(Format, 3),
    Row(kRfhFlags, 3),
    Row(kRfhString, 1),
    {},
};

}  // namespace

StructDef kRfh2{.Title = "Rules and Formatting (MQRFH2)", .Rows = kRfh2Rows};
StructDef kRfh{.Title = "Rules and Formatting (MQRFH)", .Rows = kRfhRows};
