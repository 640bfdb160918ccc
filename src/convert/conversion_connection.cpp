#include "convert/conversion_connection.h"

#include <mutex>

namespace {

// Guards the connection: it is set on the main thread and may be read from
// the MQ library's callback thread.
std::mutex ConnectionLock;
ConvertConnection Current;

bool Usable(const ConvertConnection &c) {
  return c.Hconn != -1 && c.Mqxcnvc != nullptr && c.EntryIsReal;
}

} // namespace

void SetConversionConnection(const ConvertConnection &connection) {
  std::lock_guard<std::mutex> guard(ConnectionLock);
  Current = connection;
}

ConvertConnection GetConversionConnection() {
  std::lock_guard<std::mutex> guard(ConnectionLock);
  return Current;
}

bool HasConversionConnection() { return Usable(GetConversionConnection()); }

void DropConversionEntry(const ConvertConnection &seen) {
  std::lock_guard<std::mutex> guard(ConnectionLock);
  if (Current.Hconn == seen.Hconn && Current.Mqxcnvc == seen.Mqxcnvc) Current.EntryIsReal = false;
}
