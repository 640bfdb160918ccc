// The message descriptor (MQMD) and its extension header (MQMDE).
#include "display/tables/catalogue.h"

using namespace catalogue;

namespace {

// The version-1 descriptor after StrucId and Version: shared by the MQMD
// and by the descriptor embedded in the transmission-queue header, read in
// the byte order of the structure that holds it.
FieldRow kMqmdBodyRows[] = {
    Row(Report, 1),
    Row(MsgType, 1),
    Row(Expiry, 2),
    Row(Feedback, 2),
    Row(Encoding, 2 | kRowEncoding),
    Row(Ccsid, 2 | kRowCcsid),
    Row(Format, 1),
    Row(Priority, 1),
    Row(Persistence, 1),
    Row(MsgId, 1),
    Row(CorrelId, 2),
    Row(BackoutCount, 3),
    Row(ReplyToQ, 1),
    Row(ReplyToQMgr, 1),
    Row(UserId, 2),
    Row(AccountingToken, 3),
    Row(ApplIdentity, 3),
    Row(PutApplType, 3),
    Row(PutApplName, 3),
    Row(PutDate, 3),
    Row(PutTime, 3),
    Row(ApplOriginData, 3),
    {},
};

}  // namespace

StructDef kMqmdBody{.Title = "!MQMD", .Flags = kStructParentByteOrder, .Rows = kMqmdBodyRows};
FieldDef catalogue::MqmdBody{.Label = "!MQMD", .Kind = kNested, .Struct = &kMqmdBody};

namespace {

FieldRow kMqmdRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(MqmdBody, 0),
    Row(GroupId, 2, kIfVersion2),
    Row(MsgSeqNumber, 2, kIfVersion2),
    Row(Offset, 2, kIfVersion2),
    Row(MsgFlags, 2, kIfVersion2),
    Row(OriginalLength, 3, kIfVersion2),
    {},
};

FieldDef kMdeFlags{.Label = "Flags", .Kind = kFlags32, .Length = 4, .Table = TableId::MdeFlags};

FieldRow kMqmdeRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(StrucLength, 3 | kRowStrucLength),
    Row(Encoding, 2 | kRowEncoding),
    Row(Ccsid, 2 | kRowCcsid),
    Row(Format, 1),
    Row(kMdeFlags, 1),
    Row(GroupId, 1),
    Row(MsgSeqNumber, 1),
    Row(Offset, 1),
    Row(MsgFlags, 1),
    Row(OriginalLength, 3),
    {},
};

}  // namespace

StructDef kMqmd{.Title = "Message Descriptor (MQMD)", .Rows = kMqmdRows};
StructDef kMqmde{.Title = "Message Descriptor Extension (MQMDE)", .Rows = kMqmdeRows};
