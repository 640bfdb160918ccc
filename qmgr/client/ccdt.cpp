// The JSON channel table: {"channel": [ {name, type, clientConnection:
// {connection: [{host, port}], queueManager}, connectionManagement:
// {heartbeatInterval, sharingConversations, defaultReconnect}, general:
// {maximumMessageLength}, transmissionSecurity: {cipherSpecification}} ]}.
// Members this client does not use are passed over; a member it uses with
// a value of the wrong kind makes the table unusable, so that a typing
// error is seen rather than a default silently taken.
#include "client/client_channel.h"
#include "client/json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

namespace pelkqm::client {

namespace {

// A member that must be a string when present.
bool StringMember(const JsonValue &obj, const char *key, std::string &out, std::string &error) {
  // An absent key returns true and leaves out as it was, so whatever the caller put there
  // beforehand is the default.
  const JsonValue *v = obj.Find(key);
  if (!v) return true;
  if (!v->IsString()) {
    error = std::string("\"") + key + "\" is not a string";
    return false;
  }
  out = v->Text;
  return true;
}

// A member that must be a whole number in [low, high] when present.
bool IntegerMember(const JsonValue &obj, const char *key, double low, double high, int64_t &out, std::string &error) {
  const JsonValue *v = obj.Find(key);
  if (!v) return true;
  // The range is tested on the double, before the cast below, so a huge number is refused rather
  // than overflowing int64_t. 1414.0 passes; 1414.5 differs from its floor, 1414, and fails.
  if (!v->IsNumber() || v->Number != std::floor(v->Number) || v->Number < low || v->Number > high) {
    error = std::string("\"") + key + "\" is not a whole number from " + std::to_string(static_cast<int64_t>(low)) +
            " to " + std::to_string(static_cast<int64_t>(high));
    return false;
  }
  out = static_cast<int64_t>(v->Number);
  return true;
}

// A member that must be an object when present; null when absent.
const JsonValue *ObjectMember(const JsonValue &obj, const char *key, std::string &error, bool &ok) {
  // Null comes back both for an absent member and for one of the wrong kind. ok is only ever set
  // to false here, so the caller starts it as true and tests it after a null.
  const JsonValue *v = obj.Find(key);
  if (v && !v->IsObject()) {
    error = std::string("\"") + key + "\" is not an object";
    ok = false;
    return nullptr;
  }
  return v;
}

struct ReconnectName {
  const char *Name;
  MQLONG Options;
};
// "no" adds no option bit, while "disabled" sets one of its own. The match in ReadChannel is
// exact, including case.
constexpr ReconnectName kReconnectNames[] = {
    {"no", 0},
    {"yes", MQCNO_RECONNECT},
    {"queueManager", MQCNO_RECONNECT_Q_MGR},
    {"disabled", MQCNO_RECONNECT_DISABLED},
};

// Appends to ch.Endpoints in list order, which is the order OpenClient tries the addresses in.
// Success means at least one endpoint was added.
bool ReadConnections(const JsonValue &cc, ClientChannel &ch, std::string &error) {
  const JsonValue *list = cc.Find("connection");
  if (!list || !list->IsArray() || list->Items.empty()) {
    error = "\"clientConnection\" has no \"connection\" list";
    return false;
  }
  for (const JsonValue &item : list->Items) {
    Endpoint e;
    int64_t port = kDefaultPort;
    if (!item.IsObject() || !StringMember(item, "host", e.Host, error) ||
        !IntegerMember(item, "port", 1, 65535, port, error)) {
      // The member helpers write their own message, so with error empty on entry it is still empty
      // here only when the item was not an object.
      if (error.empty()) error = "a \"connection\" entry is not an object";
      return false;
    }
    std::vector<Endpoint> checked;
    // The host goes through the connection-name rules, so that it is a
    // plain host name or address (a port in it is refused).
    if (e.Host.empty() || e.Host.find_first_of("(),") != std::string::npos || !ParseConnectionNames(e.Host, checked)) {
      error = "a \"connection\" entry has no usable \"host\"";
      return false;
    }
    // A comma was refused above, so the host cannot be a list of names, and the first parsed entry
    // is the one to keep.
    e.Host = checked.front().Host;
    // IntegerMember held the port to 1..65535 and an absent one is kDefaultPort, so the cast loses
    // nothing.
    e.Port = static_cast<uint16_t>(port);
    ch.Endpoints.push_back(std::move(e));
  }
  return true;
}

// One entry of the "channel" list into ch; false with error when it is
// malformed. skip is set for channels of other types.
bool ReadChannel(const JsonValue &entry, ClientChannel &ch, bool &skip, std::string &error) {
  skip = false;
  if (!entry.IsObject()) {
    error = "an entry is not an object";
    return false;
  }
  std::string type;
  // Both members are read before the type is looked at, so a "name" that is not a string fails the
  // table even on a channel that would be skipped. An absent "type" stays empty and counts as
  // another type.
  if (!StringMember(entry, "type", type, error) || !StringMember(entry, "name", ch.ChannelName, error)) return false;
  if (type != "clientConnection") {
    skip = true;
    return true;
  }
  if (ch.ChannelName.empty() || ch.ChannelName.size() > MQ_CHANNEL_NAME_LENGTH) {
    error = "\"name\" is missing or longer than 20 characters";
    return false;
  }
  bool ok = true;
  const JsonValue *cc = ObjectMember(entry, "clientConnection", error, ok);
  if (!ok) return false;
  // ok has been tested already, so null can only mean the member is absent.
  if (!cc) {
    error = "no \"clientConnection\"";
    return false;
  }
  if (!ReadConnections(*cc, ch, error) || !StringMember(*cc, "queueManager", ch.QMgrName, error)) return false;
  if (const JsonValue *cm = ObjectMember(entry, "connectionManagement", error, ok)) {
    // The locals start from the channel's present values, so members left out write those same
    // values back. The upper bounds, 999999 and 999999999, both fit int32_t.
    int64_t hb = ch.HeartbeatInterval, share = ch.SharingConversations;
    std::string reconnect;
    if (!IntegerMember(*cm, "heartbeatInterval", 0, 999999, hb, error) ||
        !IntegerMember(*cm, "sharingConversations", 0, 999999999, share, error) ||
        !StringMember(*cm, "defaultReconnect", reconnect, error)) {
      return false;
    }
    ch.HeartbeatInterval = static_cast<int32_t>(hb);
    ch.SharingConversations = static_cast<int32_t>(share);
    // An empty string is treated like an absent member: ReconnectOptions keeps its value.
    if (!reconnect.empty()) {
      bool known = false;
      for (const ReconnectName &r : kReconnectNames) {
        if (reconnect == r.Name) {
          ch.ReconnectOptions = r.Options;
          known = true;
        }
      }
      if (!known) {
        error = "\"defaultReconnect\" is none of no, yes, queueManager, disabled";
        return false;
      }
    }
  }
  // A "connectionManagement" of the wrong kind gives null and skips the block above; this test is
  // what turns that into a failure.
  if (!ok) return false;
  if (const JsonValue *general = ObjectMember(entry, "general", error, ok)) {
    int64_t max = ch.MaxMsgLength;
    if (!IntegerMember(*general, "maximumMessageLength", 0, 104857600, max, error)) return false;
    // A written 0 selects kLargestMaxMsgLength, while 4194304 is kept as it is. The limit of
    // 104857600 fits uint32_t.
    ch.MaxMsgLength = max == 0 ? kLargestMaxMsgLength : static_cast<uint32_t>(max);
  }
  if (!ok) return false;
  if (const JsonValue *tls = ObjectMember(entry, "transmissionSecurity", error, ok)) {
    // The cipher is only recorded here. ClientAttempt later refuses a channel whose CipherSpec is
    // not empty, before it opens a socket.
    if (!StringMember(*tls, "cipherSpecification", ch.CipherSpec, error)) return false;
  }
  return ok;
}

}  // namespace

// On failure out may hold the channels read before the bad entry, so callers go by the return
// value. An empty list, or one with no client channels, succeeds with out empty.
bool ParseChannelTable(std::string_view json, std::vector<ClientChannel> &out, std::string &error) {
  out.clear();
  JsonValue root;
  if (!ParseJson(json, root, error)) return false;
  const JsonValue *list = root.Find("channel");
  if (!list || !list->IsArray()) {
    error = "no \"channel\" list";
    return false;
  }
  for (size_t i = 0; i < list->Items.size(); ++i) {
    ClientChannel ch;
    bool skip = false;
    if (!ReadChannel(list->Items[i], ch, skip, error)) {
      // The position counts from 1 and includes skipped entries, so it matches the place in the
      // file: a fault at index 2 reads "channel 3: ...".
      error = "channel " + std::to_string(i + 1) + ": " + error;
      return false;
    }
    if (!skip) out.push_back(std::move(ch));
  }
  return true;
}

bool LoadChannelTable(const ClientEnvironment &env, std::vector<ClientChannel> &out, std::string &error) {
  std::string dir = env.ChannelLibrary && *env.ChannelLibrary ? env.ChannelLibrary : kDefaultChannelLibrary;
  std::string file = env.ChannelTable && *env.ChannelTable ? env.ChannelTable : kDefaultChannelTable;
  // A table name containing a slash is used as a path by itself and the library directory is
  // ignored; a bare name is looked up in that directory.
  std::string path = file.find('/') == std::string::npos ? dir + "/" + file : file;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test below
  // then turns it away.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "channel table " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  std::string text;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kJsonMaxText;
  if (ok) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      // read may deliver less than asked, so the loop continues from got, and an interrupted call
      // is repeated. Bytes added to the file after fstat are not read.
      ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // If the file shrank meanwhile, this cuts off the zero bytes that resize had filled in.
    text.resize(got);
  }
  close(fd);
  if (!ok) {
    error = "channel table " + path + " is not a regular file of at most " + std::to_string(kJsonMaxText) + " bytes";
    return false;
  }
  size_t from = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a byte order mark
  // White space is skipped only to peek at the first character; the parser still receives the text
  // from just after the mark. An empty or blank file gives npos and is refused here.
  size_t at = text.find_first_not_of(" \t\r\n", from);
  if (at == std::string::npos || text[at] != '{') {
    error = "channel table " + path + " is not in JSON form (binary tables are not read)";
    return false;
  }
  if (!ParseChannelTable(std::string_view(text).substr(from), out, error)) {
    // The path goes in front of the parser's message, so a bad second entry reads "channel table
    // PATH: channel 2: ...".
    error = "channel table " + path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace pelkqm::client
