// Client channels: where a client connection goes and what it proposes.
// A channel comes from the application's MQCD (MQCNO ClientConnPtr), the
// MQSERVER variable ("CHANNEL/TCP/host(port)") or a JSON channel table
// (MQCHLLIB/MQCHLTAB); a connection is a client one when one of those is
// given to it by the MQCD, by MQCNO_CLIENT_BINDING or by
// MQ_CONNECT_TYPE=CLIENT. Addresses of a channel, and then the channels a
// table holds for the queue manager, are tried in order.
#pragma once

#include "mq/mqi.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelkqm::client {

inline constexpr uint16_t kDefaultPort = 1414;
inline constexpr uint32_t kDefaultMaxMsgLength = 4194304;     // MAXMSGL of a channel nobody set
inline constexpr uint32_t kLargestMaxMsgLength = 104857600;   // what this queue manager takes at most
inline constexpr int32_t kDefaultHeartbeatInterval = 300;     // HBINT, seconds
inline constexpr int32_t kDefaultSharingConversations = 10;   // SHARECNV
inline constexpr const char *kDefaultChannelTable = "AMQCLCHL.TAB";
inline constexpr const char *kDefaultChannelLibrary = "/var/mqm";

// One address of a connection name.
struct Endpoint {
  std::string Host;              // host name or address, without brackets
  uint16_t Port = kDefaultPort;  // TCP port
};

// A client connection channel, as the client uses it.
struct ClientChannel {
  std::string ChannelName;                                   // at most 20 characters, may be empty
  std::vector<Endpoint> Endpoints;                           // tried in order
  std::string QMgrName;                                      // a table entry's queue manager, "" elsewhere
  uint32_t MaxMsgLength = kDefaultMaxMsgLength;              // largest message the client proposes
  int32_t HeartbeatInterval = kDefaultHeartbeatInterval;     // seconds the client proposes, 0: none
  int32_t SharingConversations = kDefaultSharingConversations;
  MQLONG ReconnectOptions = 0;  // a table entry's default: MQCNO_RECONNECT, _Q_MGR or _DISABLED, 0: none
  std::string CipherSpec;                                    // TLS CipherSpec; empty: no TLS
  std::string KeyRepository;                                 // MQSCO KeyRepository, for TLS
};

// Reads a connection name: addresses "host(port)" separated by commas,
// the port defaulting to 1414; a host may be an IPv6 address, bare or in
// brackets. False when an entry is empty or its port is not a number in
// 1..65535.
bool ParseConnectionNames(std::string_view text, std::vector<Endpoint> &out);

// Reads MQSERVER: "CHANNEL/TRANSPORT/CONNECTION-NAME". Reasons: MQRC_NONE,
// MQRC_CLIENT_CONN_ERROR for a malformed value, MQRC_CHANNEL_CONFIG_ERROR
// for a transport other than TCP.
MQLONG ParseMqServer(std::string_view text, ClientChannel &out);

// Reads the channel definition the application gave: its name, connection
// name (the short one below version 2), MaxMsgLength (0: the largest),
// HeartbeatInterval (version 4 on), SharingConversations (version 9 on),
// SSLCipherSpec (version 7 on) and the MQSCO's key repository. Reasons:
// MQRC_NONE, MQRC_CD_ERROR (no MQCD version, or not a CLNTCONN channel),
// MQRC_CHANNEL_CONFIG_ERROR (a transport other than TCP),
// MQRC_CLIENT_CONN_ERROR (an empty or malformed connection name).
MQLONG ChannelFromMqcd(const MQCD *cd, const MQSCO *sco, ClientChannel &out);

// Reads a JSON channel table: the channels of type "clientConnection", in
// the file's order. False with error set when the text is no such table.
bool ParseChannelTable(std::string_view json, std::vector<ClientChannel> &out, std::string &error);

// What the plan reads from the environment.
struct ClientEnvironment {
  const char *ConnectType = nullptr;     // MQ_CONNECT_TYPE
  const char *MqServer = nullptr;        // MQSERVER
  const char *ChannelLibrary = nullptr;  // MQCHLLIB
  const char *ChannelTable = nullptr;    // MQCHLTAB
};
ClientEnvironment CurrentClientEnvironment();

// Reads the table MQCHLLIB/MQCHLTAB names (defaults /var/mqm and
// AMQCLCHL.TAB): a regular file of at most kJsonMaxText bytes in JSON form.
// False with error set when it cannot be read or is no such table.
bool LoadChannelTable(const ClientEnvironment &env, std::vector<ClientChannel> &out, std::string &error);

// The table's channels for a queue manager name as the application gave
// it: every channel for a blank name or "*", else those whose queue
// manager is the name (a leading "*" removed).
std::vector<ClientChannel> ChannelsFor(const std::vector<ClientChannel> &table, std::string_view qmName);

// How a connect goes: to the local server, or over these channels.
struct ConnectPlan {
  bool Client = false;                 // a client connection
  std::vector<ClientChannel> Channels; // for a client connection, tried in order
  bool CheckQmName = false;            // the server's name must be QmName (a plain name was asked)
  std::string QmName;                  // the name asked, blanks and a leading "*" removed
};

// Decides how a connect goes. qmName is the name the application gave
// (blank padded or not). A client connection takes the MQCNO's MQCD, else
// MQSERVER, else the channel table; a table that cannot be read, or holds
// nothing for the name, gives MQRC_Q_MGR_NAME_ERROR (the line that says
// why is in detail).
MQLONG PlanConnect(const MQCNO *cno, std::string_view qmName, const ClientEnvironment &env, ConnectPlan &plan,
                   std::string &detail);

}  // namespace pelkqm::client
