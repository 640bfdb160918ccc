/*
 * Builds PCF messages that echo the command code of the request they answer. ResponseMessages
 * passes each response it keeps through Header, which marks the message MQCFC_NOT_LAST, and
 * corrects the order fields once the list is complete. ReadErrorResponse shares Header for its one
 * message but sets Control and MsgSeqNumber itself.
 */
#include "command/pcf_response.h"

namespace pelkqm::command {

namespace {

PcfMessage Header(const PcfMessage &request, MQLONG type, const Response &r) {
  PcfMessage m;
  m.Type = type;
  m.Version = type == MQCFT_RESPONSE ? MQCFH_VERSION_1 : MQCFH_VERSION_3;
  m.Command = request.Command;
  m.CompCode = r.CompCode;
  m.Reason = r.Reason;
  m.Params = r.Params;
  m.Control = MQCFC_NOT_LAST;
  return m;
}

}  // namespace

std::vector<PcfMessage> ResponseMessages(const Result &result, const PcfMessage &request) {
  std::vector<PcfMessage> out;
  bool extended = request.Type == MQCFT_COMMAND_XR;
  for (const Response &r : result.Responses) {
    MQLONG type = !extended ? MQCFT_RESPONSE : r.CompCode == MQCC_OK ? MQCFT_XR_ITEM : MQCFT_XR_MSG;
    // An extended command's successful action without data has only its summary.
    if (extended && r.CompCode == MQCC_OK && r.Params.empty()) continue;
    out.push_back(Header(request, type, r));
  }
  if (extended) {
    Response summary;
    summary.CompCode = result.Ok() ? MQCC_OK : MQCC_FAILED;
    summary.Reason = result.Reason();
    out.push_back(Header(request, MQCFT_XR_SUMMARY, summary));
  }
  // Numbers are given after filtering, so a skipped response leaves no gap: an extended command
  // with three successful responses, the second without parameters, yields two items and a summary
  // numbered 1, 2 and 3.
  for (size_t i = 0; i < out.size(); ++i) out[i].MsgSeqNumber = static_cast<MQLONG>(i + 1);
  if (!out.empty()) out.back().Control = MQCFC_LAST;
  return out;
}

PcfMessage ReadErrorResponse(const PcfMessage &request, MQLONG reason, MQLONG parameter) {
  Response r;
  r.CompCode = MQCC_FAILED;
  r.Reason = reason;
  if (parameter != 0) r.Params.push_back(IntParam(MQIACF_PARAMETER_ID, parameter));
  PcfMessage m = Header(request, request.Type == MQCFT_COMMAND_XR ? MQCFT_XR_SUMMARY : MQCFT_RESPONSE, r);
  m.Control = MQCFC_LAST;
  m.MsgSeqNumber = 1;
  return m;
}

}  // namespace pelkqm::command
