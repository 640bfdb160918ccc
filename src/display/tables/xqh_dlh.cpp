// The transmission-queue header (with its embedded version-1 message
// descriptor) and the dead-letter header.
#include "display/tables/catalogue.h"

using namespace catalogue;

namespace {

FieldDef kRemoteQ{.Label = "Remote Q", .Kind = kChars, .Length = 48};
FieldDef kRemoteQMgr{.Label = "Remote QMgr", .Kind = kChars, .Length = 48};

FieldRow kXqhRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(kRemoteQ, 1),
    Row(kRemoteQMgr, 1),
    // The embedded descriptor; only the first Version row checks the byte order.
    Row(StrucId, 3),
    Row(Version, 2),
    Row(MqmdBody, 0),
    {},
};

FieldDef kDlhReason{.Label = "Reason", .Kind = kInt32, .Length = 4, .Table = TableId::Reason};
FieldDef kDestQ{.Label = "Dest. Queue", .Kind = kChars, .Length = 48};
FieldDef kDestQMgr{.Label = "Dest. QMgr", .Kind = kChars, .Length = 48};

FieldRow kDlhRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(kDlhReason, 1),
    Row(kDestQ, 1),
    Row(kDestQMgr, 1),
    Row(Encoding, 2 | kRowEncoding),
    Row(Ccsid, 2 | kRowCcsid),
    Row(Format, 1),
    Row(PutApplType, 2),
    Row(PutApplName, 2),
    Row(PutDate, 3),
    Row(PutTime, 3),
    {},
};

}  // namespace

StructDef kXqh{.Title = "Transmission Queue Header (XQH)", .Flags = 1, .Rows = kXqhRows};
StructDef kDlh{.Title = "Dead Letter Queue Header (MQDLH)", .Flags = 1, .Rows = kDlhRows};
