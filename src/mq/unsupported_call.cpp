#include "mq/unsupported_call.h"

// The one answer of every substitute: failed, function not supported.
void SetUnsupportedCallResult(PMQLONG CompCode, PMQLONG Reason) {
  if (CompCode != nullptr) *CompCode = MQCC_FAILED;
  if (Reason != nullptr) *Reason = MQRC_FUNCTION_NOT_SUPPORTED;
}
