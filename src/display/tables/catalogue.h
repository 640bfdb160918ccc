// The built-in structure catalogue: the descriptors with which the display
// shows the message descriptor, the MQI structures, the IBM MQ headers of
// the header chain and the message content. Rows are static data, laid out
// once on first use.
#pragma once

#include <climits>

#include "display/struct_model.h"

// Lays out every built-in descriptor (once per process; thread-safe).
void LayoutCatalogue();

// Roots the program displays directly.
StructDef &MessageDescriptorStruct();   // "Message Descriptor (MQMD)"
StructDef &MessageContentStruct();      // "Message Content"
StructDef &EdifactStruct();             // "Edifact"
StructDef &HeaderChainStruct();         // the header chain (unnamed)
StructDef &ObjectDescriptorStruct();    // "Object Descriptor (MQOD)"
StructDef &PutOptionsStruct();          // "Put Options (MQPMO)"
StructDef &GetOptionsStruct();          // "Get Options (MQGMO)"
StructDef &SubDescriptorStruct();       // "Subscription Descriptor (MQSD)"
StructDef &SubRequestOptionsStruct();   // "Sub Request Options (MQSRO)"
StructDef &VarStringStruct();           // "!MQCHARV", the members of a kVarString field

// The rows of VarStringStruct(), in order.
enum VarStringMember { kVsPtr, kVsOffset, kVsBufSize, kVsLength, kVsCcsid };

// Every built-in descriptor, for layout and for the table checks.
struct CatalogueEntry {
  StructDef *Struct;   // the descriptor
  int PublishedSize;   // its IBM MQ length in bytes, 0 when it has none to check
};
extern const CatalogueEntry kCatalogue[];
extern const int kCatalogueCount;

// Building blocks of the catalogue files.
namespace catalogue {

// A row: field, flags (detail level in the low byte), conditions.
constexpr FieldRow Row(FieldDef &field, std::uint32_t flags, const Condition *conditions = nullptr) {
  return FieldRow{0, &field, conditions, flags, nullptr};
}

// Conditions "if Format <name>" and "if Version >= n".
extern FieldDef FormatTest;  // the Format field of condition entries
inline constexpr int kAny = INT_MAX;
extern const Condition kIfVersion2[], kIfVersion3[], kIfVersion4[];  // on the shared Version field

// Fields shared by many headers.
extern FieldDef StrucId, Version, StrucLength, Encoding, Ccsid, Format, Report, MsgType, Expiry, Feedback,
    Priority, Persistence, MsgId, CorrelId, BackoutCount, ReplyToQ, ReplyToQMgr, UserId, AccountingToken,
    ApplIdentity, PutApplType, PutApplName, PutDate, PutTime, ApplOriginData, GroupId, MsgSeqNumber, Offset,
    MsgFlags, OriginalLength, PutMsgRecFields, RecsPresent, ObjectName, ObjectQMgrName, Reserved1, Reserved4,
    ReservedChars8, MessageToken, ResolvedQ, ResolvedQMgr, AltUserId, AltSecurity, ObjectString, SelectionString,
    ResolvedObjectString, Align8,
    MqmdBody,  // the version-1 descriptor's rows after Version (MQMD, and inside the XQH)
    PcfType, PcfParameterId, PcfParmCount, PcfCommand;  // shared by the PCF structures

}  // namespace catalogue

// The descriptors of each family file.
extern StructDef kMqmd, kMqmde, kXqh, kDlh, kRfh2, kXmlSectionDef, kRfh, kCih, kIih, kDh, kOr, kRr, kPmr, kTm,
    kSaph, kWih, kEph, kOd, kPmo, kGmo, kSd, kSro, kMessageContent, kEdifactContent, kHeaderChainDef,
    kPcfHeaderSelector, kTraceRouteSelector, kCharv, kMqmdBody,
    kPcfDispatch,  // the PCF headers after the header chain and after an MQEPH
    kPcfHeader, kPcfXrHeader, kTraceHeader, kEventHeader, kAdminHeader, kGenericEventHeader, kGenericPcfHeader,
    kCfin, kCfil, kCfsl, kCfst, kCfbs, kCfif, kCfsf, kCfbf, kCfgr, kCfin64, kCfil64, kCfUnknown;
