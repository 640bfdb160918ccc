// The MQI structures around each call (-d letters D d G g O o P p S s R r):
// the MQMD, MQGMO, MQOD, MQPMO, MQSD and MQSRO that the program passes,
// walked with their built-in descriptors before the call (upper-case
// letter) or after it (lower-case letter), for the length their Version
// gives. A title line on the statistics stream names the structure, the
// moment and the call.
#pragma once

#include <string_view>

#include "display/display_context.h"
#include "mq/mqi.h"

// Shows `structure` (of the MQI type the letter names) as it stands around
// `call` ("MQGET", "MQOPEN" ...), when `letter` occurs in `letters`. The
// message context's encoding becomes native and its EBCDIC flag 0; its
// override values stay, so that those prepared for a got message show.
// A letter outside the twelve writes "Unknown detail type\n" on the error
// stream.
void ShowApiStructure(MessageContext &message, char letter, std::string_view letters, const char *call,
                      const void *structure);

// The length of the structure of `letter` walked for its Version (read as a
// native integer after the StrucId); 0 for a letter outside the twelve.
int ApiStructureLength(char letter, const void *structure);

// After an MQGET that brought a message (the get loop calls it behind the
// message's separator line): the override notes prepared when the letters
// hold d, then the MQMD (d) and the MQGMO (g) as the call left them.
void ShowStructuresAfterGet(std::string_view sourceName, const MQMD &md, const MQGMO &gmo,
                            const unsigned char *data, int length);

// The rule side of the override notes: given the message context, the
// queue a message was got from, the descriptor's Format (8 characters) and
// the message data, it sets the context's OverrideCcsid, OverrideEncoding
// and OverrideFormat to what the user-format rules would use for the
// message. The user formats' rules unless another is registered (null
// puts theirs back).
using OverrideRuleFn = void (*)(MessageContext &message, std::string_view queue, const char *format8,
                                const unsigned char *data, int length);
void SetOverrideRule(OverrideRuleFn rule);

// Before the descriptor of a got message is shown: lets the user-format
// rules say which CCSID, encoding and Format they would use for it, so the
// descriptor lines show " Override(...)" where they differ.
void PrepareOverrides(MessageContext &message, std::string_view sourceName, const MQMD &md,
                      const unsigned char *data, int length);

// Registers the call observer that shows the structures of the MQI calls
// (MQOPEN, MQPUT1, MQPUT, MQGET before, MQSUB, MQSUBRQ) for the run's
// display letters; removes it when they ask for none.
void InstallApiStructureDisplay();
