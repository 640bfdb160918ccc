// The distribution-list header with its object and put-message records, the
// trigger message, the SAP, work-information and embedded-PCF headers.
#include "display/tables/catalogue.h"

using namespace catalogue;

namespace {

// One record is two 48-byte names, 96 bytes in all, with no identifier or version in front.
FieldRow kOrRows[] = {
    Row(ObjectName, 1),
    Row(ObjectQMgrName, 1),
    {},
};

// The codes here are those of an MQI call, so the reason is named from TableId::Reason; the reason
// in a PCF header uses TableId::PcfReason instead.
FieldDef kRrCompCode{.Label = "CompCode", .Kind = kInt32, .Length = 4, .Table = TableId::CompCode};
FieldDef kRrReason{.Label = "Reason", .Kind = kInt32, .Length = 4, .Table = TableId::Reason};

FieldRow kRrRows[] = {
    Row(kRrCompCode, 1),
    Row(kRrReason, 1),
    {},
};

// Each put-message record field is present when its PutMsgRecFields bit is set.
const Condition kIfMsgId[] = {{&PutMsgRecFields, 1, 1}, {}};
// The tested bit is written twice, where the conditions in pcf.cpp give the two ends of a range.
// The empty entry ends the list of conditions.
const Condition kIfCorrelId[] = {{&PutMsgRecFields, 2, 2}, {}};
const Condition kIfGroupId[] = {{&PutMsgRecFields, 4, 4}, {}};
const Condition kIfFeedback[] = {{&PutMsgRecFields, 8, 8}, {}};
const Condition kIfAccounting[] = {{&PutMsgRecFields, 16, 16}, {}};

// Absent fields take no room in the record, so the order of the rows decides where the present
// ones lie. With PutMsgRecFields = 5 (1 + 4) a record is MsgId followed directly by GroupId, 48
// bytes; with all five bits set it is 108 bytes.
FieldRow kPmrRows[] = {
    Row(MsgId, 1, kIfMsgId),
    Row(CorrelId, 1, kIfCorrelId),
    Row(GroupId, 1, kIfGroupId),
    Row(Feedback, 1, kIfFeedback),
    Row(AccountingToken, 1, kIfAccounting),
    {},
};

}  // namespace

// The MQDH fields below take the addresses of kOr and kPmr, so these definitions stand between two
// unnamed namespaces.
StructDef kOr{.Title = "Object Record (MQOR)", .Rows = kOrRows};
StructDef kRr{.Title = "Response Record (MQRR)", .Rows = kRrRows};
StructDef kPmr{.Title = "Put Message Record (MQPMR)", .Rows = kPmrRows};

namespace {

FieldDef kDhFlags{.Label = "Flags", .Kind = kFlags32, .Length = 4, .Table = TableId::DhFlags};
// This field has length 0 and takes no bytes from the header. It points at RecsPresent, which
// holds the number of records for both record arrays, and so the same definition can follow either
// offset.
FieldDef kRecsCount{.Label = "", .Kind = kCountCompanion, .Length = 0, .CountField = &RecsPresent};
// The header holds an offset to the records, not the records themselves; Struct says how to read
// one record found there.
FieldDef kObjectRecOffset{.Label = "ObjectRec Off", .Kind = kRecordOffset, .Length = 4, .Struct = &kOr};
FieldDef kPutMsgRecOffset{.Label = "PutMsgRecOff", .Kind = kRecordOffset, .Length = 4, .Struct = &kPmr};

// The fields with a length add up to 48 bytes. RecsPresent has to come before the two kRecsCount
// rows that refer to it, and PutMsgRecFields decides the shape of the records that
// kPutMsgRecOffset leads to.
FieldRow kDhRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(StrucLength, 3 | kRowStrucLength),
    Row(Encoding, 2 | kRowEncoding),
    Row(Ccsid, 2 | kRowCcsid),
    Row(Format, 1),
    Row(kDhFlags, 1),
    Row(PutMsgRecFields, 3),
    Row(RecsPresent, 3),
    Row(kObjectRecOffset, 3),
    Row(kRecsCount, 3),
    Row(kPutMsgRecOffset, 3),
    Row(kRecsCount, 3),
    {},
};


FieldDef kQueueName{.Label = "Queue Name", .Kind = kChars, .Length = 48};
FieldDef kProcessName{.Label = "Process Name", .Kind = kChars, .Length = 48};
FieldDef kTriggerData{.Label = "Trigger Data", .Kind = kChars, .Length = 64};
FieldDef kApplType{.Label = "Appl Type", .Kind = kInt32, .Length = 4, .Table = TableId::ApplType};
FieldDef kApplId{.Label = "Appl Id", .Kind = kChars, .Length = 256};
FieldDef kEnvData{.Label = "Env. Data", .Kind = kChars, .Length = 128};
FieldDef kUserData{.Label = "User Data", .Kind = kChars, .Length = 128};
FieldDef kQMgrName{.Label = "QMgr Name", .Kind = kChars, .Length = 48};

// The trigger message has no length, encoding or format fields. Its rows add up to 684 bytes, and
// to 732 when the queue manager name of version 2 is present.
FieldRow kTmRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(kQueueName, 1),
    Row(kProcessName, 2),
    Row(kTriggerData, 1),
    Row(kApplType, 2),
    Row(kApplId, 1),
    Row(kEnvData, 1),
    Row(kUserData, 1),
    Row(kQMgrName, 1, kIfVersion2),
    {},
};

FieldDef kSaphFlags{.Label = "Flags", .Kind = kFlags32, .Length = 4};
// The client id and the one-byte language share one four-byte word, as the system number and
// kReserved2 do further on; a change to one length misplaces what follows.
FieldDef kSapClientId{.Label = "SAP ClientId", .Kind = kChars, .Length = 3};
FieldDef kLanguage{.Label = "Language", .Kind = kChars, .Length = 1};
FieldDef kHostname{.Label = "Hostname", .Kind = kChars, .Length = 48};
FieldDef kSapUserId{.Label = "UserId", .Kind = kChars, .Length = 12};
FieldDef kPassword{.Label = "Password", .Kind = kChars, .Length = 8};
FieldDef kSapSysNo{.Label = "SAP SysNo", .Kind = kChars, .Length = 2};
FieldDef kReserved2{.Label = "Reserved", .Kind = kHexBytes, .Length = 2};

// The lengths add up to 108 bytes, the reserved pair at the end included.
FieldRow kSaphRows[] = {
    Row(StrucId, 1),
    Row(Version, 2 | kRowVersion),
    Row(StrucLength, 3 | kRowStrucLength),
    Row(Encoding, 2 | kRowEncoding),
    Row(Ccsid, 2 | kRowCcsid),
    Row(Format, 1),
    Row(kSaphFlags, 1),
    Row(kSapClientId, 1),
    Row(kLanguage, 1),
    Row(kHostname, 1),
    Row(kSapUserId, 1),
    Row(kPassword, 1),
    Row(kSapSysNo, 1),
    Row(kReserved2, 3),
    {},
};

FieldDef kWihStrucLength{.Label = "Struc Length", .Kind = kInt32, .Length = 4};
FieldDef kWihFlags{.Label = "Flags", .Kind = kInt32, .Length = 4, .Table = TableId::WihFlags};
FieldDef kServiceName{.Label = "ServiceName", .Kind = kChars, .Length = 32};
FieldDef kServiceStep{.Label = "ServiceStep", .Kind = kChars, .Length = 8};
FieldDef kReserved32{.Label = "Reserved", .Kind = kHexBytes, .Length = 32};

// The rows cover 120 bytes: 28 up to Format, 4 of flags, a 32-byte name, an 8-byte step, the
// 16-byte token and 32 reserved bytes.
FieldRow kWihRows[] = {
    Row(StrucId, 3),
    Row(Version, 2 | kRowVersion),
    Row(kWihStrucLength, 2),
    Row(Encoding, 1 | kRowEncoding),
    Row(Ccsid, 1 | kRowCcsid),
    Row(Format, 1),
    Row(kWihFlags, 1),
    Row(kServiceName, 1),
    Row(kServiceStep, 1),
    Row(MessageToken, 1),
    Row(kReserved32, 3),
    {},
};

// The version is a field of its own, and its row lacks the kRowVersion mark that the other
// versioned headers of this file put on theirs.
FieldDef kEphVersion{.Label = "Version", .Kind = kInt32, .Length = 4};
FieldDef kEphFlags{.Label = "EPH Flags", .Kind = kFlags32, .Length = 4};

FieldRow kEphRows[] = {
    Row(StrucId, 3),
    Row(kEphVersion, 3),
    Row(StrucLength, 3 | kRowStrucLength),
    Row(Encoding, 3 | kRowEncoding),
    Row(Ccsid, 3 | kRowCcsid),
    Row(Format, 3),
    Row(kEphFlags, 3),
    {},  // then the PCF header it embeds (kPcfDispatch)
};

}  // namespace

StructDef kDh{.Title = "Distribution List Header (MQDH)", .Flags = 1, .Rows = kDhRows};
StructDef kTm{.Title = "Trigger Message (MQTM)", .Rows = kTmRows};
StructDef kSaph{.Title = "SAP Header (SAPH)", .Flags = 1, .Rows = kSaphRows};
StructDef kWih{.Title = "Work Information Header (MQWIH)", .Flags = 1, .Rows = kWihRows};
// The rows end after 32 bytes, where the embedded PCF header starts. The continuation goes on with
// the same dispatch table that the header chain uses, so a change to kPcfDispatch affects both.
StructDef kEph{.Title = "Embedded PCF Header (MQEPH)", .Flags = 1, .Rows = kEphRows, .Continuation = &kPcfDispatch};
