// Which user structure describes a message: the queue and format rules
// searched depth-first in file order, the conditional values of candidate
// structures tested against the data, and the user format names.
#pragma once

#include <string_view>

#include "display/display_context.h"
#include "userformat/user_format.h"

// Searches the rules for the message read from `queue` (empty for a message
// being put) with the context's Format, Encoding and CCSID. Returns the
// first structure whose conditional values hold for the `length` bytes at
// `data`, or null; the formatter and override met on the way are left in
// the message context (its Override then points into a FormatOverride).
StructDef *SelectStructure(std::string_view queue, MessageContext &message, const unsigned char *data, int length);

// True when every conditional value of the structure holds for the data,
// read in the byte order of `encoding` and compared in `ccsid`.
bool ConditionsHold(const StructDef &def, const unsigned char *data, int length, int encoding, int ccsid);

// The override a rule attached to the message context, or null.
const FormatOverride *AttachedOverride(const MessageContext &message);

// The user format name that describes an 8-byte Format of a message in
// `ccsid`: the entry of exactly that name, else the newest entry that
// matches it as a wildcard pattern. Null when there is none.
const UserFormatName *FindUserFormatName(int ccsid, const unsigned char *format8);

// The rule side of preparing override notes for a got message's
// descriptor: runs the rules over the first 100 bytes of the data and
// moves what an override names into the context's OverrideCcsid,
// OverrideEncoding and OverrideFormat (a Format only when it differs from
// the descriptor's `format8`). The override record is detached afterwards.
void PrepareRuleOverrides(MessageContext &message, std::string_view queue, const char *format8,
                          const unsigned char *data, int length);

// The structure -dF:<name> forces, or null.
const StructDef *ForcedUserStructure();
void SetForcedUserStructure(const StructDef *def);
