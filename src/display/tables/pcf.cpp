// The PCF descriptors: the header selectors that the header chain and the
// embedded PCF header share, the MQCFH variants, and the parameter
// structures of "!PCF Fields".
#include "display/tables/catalogue.h"

using namespace catalogue;

// The PCF header selectors. Their rows (headers by Format and Type, and the
// parameter loop) belong to the PCF descriptors; until those are in the
// tree the selectors show nothing and PCF data remains as bytes.
StructDef kPcfHeaderSelector{.Title = "!MQCFH"};
StructDef kTraceRouteSelector{.Title = "!MQRTE"};

namespace {

const Condition kIfPcf[] = {{&FormatTest, 0, 0, "MQPCF   "}, {}};
const Condition kIfAdmin[] = {{&FormatTest, 0, 0, "MQADMIN "}, {}};
const Condition kIfEvent[] = {{&FormatTest, 0, 0, "MQEVENT "}, {}};

FieldDef kPcfRef{.Label = "!MQCFH", .Kind = kNested, .Struct = &kPcfHeaderSelector};
FieldDef kTraceRouteRef{.Label = "!MQTRTE", .Kind = kNested, .Struct = &kTraceRouteSelector};

// The PCF headers by Format, in the order they are tried; the last two only
// for the first header of a chain.
FieldRow kPcfDispatchRows[] = {
    Row(kPcfRef, 0, kIfPcf),
    Row(kPcfRef, 0, kIfPcf),
    Row(kTraceRouteRef, 0, kIfAdmin),
    Row(kPcfRef, 0, kIfEvent),
    Row(kPcfRef, 0, kIfAdmin),
    Row(kPcfRef, kRowChainStartOnly, kIfEvent),
    Row(kPcfRef, kRowChainStartOnly, kIfPcf),
    {},
};

}  // namespace

// The continuation of the header chain and of the MQEPH.
StructDef kPcfDispatch{.Title = "!PCF", .Rows = kPcfDispatchRows};
