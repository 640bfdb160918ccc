// The header chain and the content containers: "Message Content" walks the
// chain of IBM MQ headers, each chosen by the current Format, then the data.
#include "display/tables/catalogue.h"

using namespace catalogue;

namespace {

// In these conditions the number range is unused (0, 0) and the text decides. The trailing blanks
// belong to the name, because a Format is always eight bytes: "MQIMS   " has three of them.
const Condition kIfDead[] = {{&FormatTest, 0, 0, "MQDEAD  "}, {}};
const Condition kIfXmit[] = {{&FormatTest, 0, 0, "MQXMIT  "}, {}};
// Eight characters like the others, but not the name of an MQ format. It selects the message data
// row instead of a header.
const Condition kIfAnyMsg[] = {{&FormatTest, 0, 0, "<ANYMSG>"}, {}};
const Condition kIfMde[] = {{&FormatTest, 0, 0, "MQHMDE  "}, {}};
const Condition kIfDist[] = {{&FormatTest, 0, 0, "MQHDIST "}, {}};
const Condition kIfRfh2[] = {{&FormatTest, 0, 0, "MQHRF2  "}, {}};
const Condition kIfTrigger[] = {{&FormatTest, 0, 0, "MQTRIG  "}, {}};
const Condition kIfRfh[] = {{&FormatTest, 0, 0, "MQHRF   "}, {}};
const Condition kIfSap[] = {{&FormatTest, 0, 0, "MQHSAP  "}, {}};
const Condition kIfCics[] = {{&FormatTest, 0, 0, "MQCICS  "}, {}};
const Condition kIfIms[] = {{&FormatTest, 0, 0, "MQIMS   "}, {}};
const Condition kIfWih[] = {{&FormatTest, 0, 0, "MQHWIH  "}, {}};
const Condition kIfEph[] = {{&FormatTest, 0, 0, "MQHEPCF "}, {}};

// A nested field gives no length of its own; the size comes from the structure it refers to.
FieldDef kDlhRef{.Label = "!MQDLH", .Kind = kNested, .Struct = &kDlh};
FieldDef kXqhRef{.Label = "!MQXQH", .Kind = kNested, .Struct = &kXqh};
// A length of -1 marks data without a fixed size.
FieldDef kMessageDataField{.Label = "Message Data", .Kind = kMessageData, .Length = -1};
FieldDef kMdeRef{.Label = "!MQMDE", .Kind = kNested, .Struct = &kMqmde};
FieldDef kDhRef{.Label = "!MQDH", .Kind = kNested, .Struct = &kDh};
FieldDef kRfh2Ref{.Label = "!RFH2", .Kind = kNested, .Struct = &kRfh2};
FieldDef kTmRef{.Label = "!MQTM", .Kind = kNested, .Struct = &kTm};
FieldDef kRfhRef{.Label = "!RFH", .Kind = kNested, .Struct = &kRfh};
FieldDef kSaphRef{.Label = "!SAPH", .Kind = kNested, .Struct = &kSaph};
FieldDef kCihRef{.Label = "!MQCIH", .Kind = kNested, .Struct = &kCih};
FieldDef kIihRef{.Label = "!MQIIH", .Kind = kNested, .Struct = &kIih};
FieldDef kWihRef{.Label = "!MQWIH", .Kind = kNested, .Struct = &kWih};
FieldDef kEphRef{.Label = "!EPH", .Kind = kNested, .Struct = &kEph};

// The condition texts all differ, so one Format value selects at most one row. For a dead-letter
// message "MQDEAD  " selects the MQDLH, whose own Format field then names what follows, for
// instance "MQHRF2  ".
FieldRow kHeaderChainRows[] = {
    Row(kDlhRef, 0, kIfDead),
    Row(kXqhRef, 0, kIfXmit),
    Row(kMessageDataField, 0, kIfAnyMsg),
    Row(kMdeRef, 0, kIfMde),
    Row(kDhRef, 0, kIfDist),
    Row(kRfh2Ref, 0, kIfRfh2),
    Row(kTmRef, 0, kIfTrigger),
    Row(kRfhRef, 0, kIfRfh),
    Row(kSaphRef, 0, kIfSap),
    Row(kCihRef, 0, kIfCics),
    Row(kIihRef, 0, kIfIms),
    Row(kWihRef, 0, kIfWih),
    Row(kEphRef, 0, kIfEph),
    {},  // then the PCF headers (kPcfDispatch)
};

}  // namespace

// The PCF headers are reached through Continuation, so they need no rows here.
StructDef kHeaderChainDef{.Title = "", .Rows = kHeaderChainRows, .Continuation = &kPcfDispatch};

namespace {

// Has the header chain kind, not kNested, since its rows are alternatives to be chosen repeatedly
// and not consecutive members.
FieldDef kHeaders{.Label = "!MQHDR", .Kind = kHeaderChain, .Struct = &kHeaderChainDef};

// The second row reuses the chain's RFH2 field and condition, so a change to either affects both
// places.
FieldRow kMessageContentRows[] = {
    Row(kHeaders, 0),
    Row(kRfh2Ref, 0, kIfRfh2),
    {},
};

FieldDef kEdifactData{.Label = "!EDIFACT", .Kind = kEdifact, .Length = -1};

// The only row has no condition: EDIFACT content is not selected by Format here but by displaying
// EdifactStruct().
FieldRow kEdifactRows[] = {
    Row(kEdifactData, 0),
    {},
};

}  // namespace

// Both roots carry the container flag, as they hold other content and have no header bytes of
// their own.
StructDef kMessageContent{.Title = "Message Content", .Flags = kStructContainer, .Rows = kMessageContentRows};
StructDef kEdifactContent{.Title = "Edifact", .Flags = kStructContainer, .Rows = kEdifactRows};
