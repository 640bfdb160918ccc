// The command layer shared by pelkqm's MQSC and the command server: a
// command is a PCF record (a command code and its parameters, whether it
// came as MQSC text or as a PCF message); executing it over a Catalog gives
// a Result of responses, one per object as IBM's command server gives them,
// which the MQSC text printer and the PCF response builder render.
#pragma once

#include "command/catalog.h"
#include "command/pcf_codec.h"

#include <string>
#include <vector>

namespace pelkqm::command {

// One response message: for an inquiry one per object, else one for the
// command.
struct Response {
  MQLONG CompCode = MQCC_OK;
  MQLONG Reason = MQRC_NONE;
  std::vector<PcfParam> Params;  // the object's attributes, or the error's parameters
};

// A definition that a command created, changed or deleted, for the
// configuration event it raises.
struct ConfigChange {
  MQLONG Reason = MQRC_CONFIG_CHANGE_OBJECT;  // MQRC_CONFIG_CREATE_OBJECT, _CHANGE_, _DELETE_
  MQLONG ObjectType = MQOT_Q;                 // MQOT_Q or MQOT_Q_MGR
  std::vector<PcfParam> Before;               // attributes before a change
  std::vector<PcfParam> After;                // attributes after it, or of the object created or deleted
};

struct Result {
  MQLONG Command = MQCMD_NONE;     // the request's command code
  std::vector<Response> Responses; // never empty once executed
  // What the texts need beyond the responses.
  std::string ObjectName;          // the object the command named
  int64_t ExistingType = 0;        // type of the existing queue when the type was wrong
  bool Replaced = false;           // CREATE or COPY replaced an existing definition
  std::string Detail;              // why the store refused, for MQRCCF_COMMAND_FAILED
  std::vector<ConfigChange> Changes;
  // The overall outcome: the worst response.
  bool Ok() const;
  MQLONG Reason() const;
};

// A result of one failed response naming the parameter (MQIACF_PARAMETER_ID)
// when there is one, and one of a single successful response.
Result FailedResult(MQLONG command, MQLONG reason, MQLONG parameter = 0, const std::string &name = "");
Result DoneResult(MQLONG command, const std::string &name = "");

// Runs one command. Every parameter is checked as IBM's command server
// checks it; a bad one gives a single failed response with the MQRCCF_
// reason and the parameter's identifier (MQIACF_PARAMETER_ID).
Result Execute(Catalog &catalog, const PcfMessage &request);

// The attributes of a queue as an Inquire Queue response gives them: the
// name and type, then every attribute of its type in table order, or just
// those asked for (MQIACF_ALL, or the parameter identifiers).
std::vector<PcfParam> QueueAttributes(const QueueDefinition &def, const QueueStatus &status,
                                      const std::vector<int64_t> &asked, MQLONG ccsid);
std::vector<PcfParam> QmgrAttributeParams(const QmgrAttributes &qm, const std::vector<int64_t> &asked);

// The 24-byte ConnectionId of a connection: the queue manager's identifier
// (16 hexadecimal digits as 8 bytes), 8 bytes of zeros, the connection's
// number (8 bytes, most significant first).
std::string ConnectionIdOf(const std::string &qmgrIdentifier, int64_t id);

// The first parameter with this identifier; null when absent.
const PcfParam *FindParam(const std::vector<PcfParam> &params, MQLONG parameter);

}  // namespace pelkqm::command
