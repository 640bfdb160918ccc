// Fuzz target: the client's readers of channel definitions given by the
// user (a JSON channel table, MQSERVER, a connection name list). Nothing
// they are given may make them read out of bounds, recurse without bound
// or accept a table whose entries break the connection-name rules.
#include "client/client_channel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::vector<pelkqm::client::ClientChannel> table;
  std::string error;
  if (pelkqm::client::ParseChannelTable(text, table, error)) {
    for (const auto &c : table) {
      if (c.ChannelName.empty() || c.ChannelName.size() > 20 || c.Endpoints.empty()) std::abort();
      for (const auto &e : c.Endpoints) {
        if (e.Host.empty() || e.Port == 0) std::abort();
      }
    }
  } else if (error.empty()) {
    std::abort();  // a refusal always says why
  }
  pelkqm::client::ClientChannel ch;
  (void)pelkqm::client::ParseMqServer(text, ch);
  std::vector<pelkqm::client::Endpoint> names;
  (void)pelkqm::client::ParseConnectionNames(text, names);
  return 0;
}
