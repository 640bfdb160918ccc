// Converting byte strings from one CCSID to another: through the queue
// manager's MQXCNVC when a conversion connection exists, otherwise through
// the platform's converters.
#pragma once

#include <cstdint>

// Result codes of ConvertBytes and PlatformConvert.
constexpr int ConvertOk = 0;
constexpr int ConvertSourceCcsidError = 4; // MQXCNVC refused the source CCSID
constexpr int ConvertTargetCcsidError = 5; // MQXCNVC refused the target CCSID,
                                           // or the platform converter failed
constexpr int ConvertOtherError = 6;       // any other MQXCNVC failure

// Converts length bytes of source from sourceCcsid to targetCcsid. target
// null converts in place (in source); targetLength null means the target
// holds as many bytes as the source. On success *targetLength (when given)
// becomes the length of the converted data. defaultChar (or null) is the
// byte written for characters the target cannot hold; the platform
// converter then answers ConvertTargetCcsidError. On failure the target may
// be unchanged or partly converted. With CS_CONVERSION_DEBUG set, a failed
// MQXCNVC prints "MQXCNVC(%d -> %d) RC(%d)\n" on standard output.
int ConvertBytes(char *source, int32_t length, char *target, int32_t *targetLength,
                 int32_t sourceCcsid, int32_t targetCcsid, const char *defaultChar);

// The platform converter: whole strings between code pages (or CCSIDs; both
// are mapped by CcsidToCodePage). Returns ConvertOk, or
// ConvertTargetCcsidError for an unknown code page, an invalid source
// sequence, a target too small, or a character the target has no code for
// (written as defaultChar, and *targetLength left unchanged). target may be
// source; targetLength null means the source length.
int PlatformConvert(const char *source, int32_t length, char *target, int32_t *targetLength,
                    int32_t sourceCodePage, int32_t targetCodePage, const char *defaultChar);
