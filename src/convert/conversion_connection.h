// The queue manager connection through which byte strings are converted with
// MQXCNVC. The driver hands it over once the input connection exists; until
// then, and whenever the entry point is only the unsupported-call
// substitute, conversions use the platform converter.
#pragma once

#include <cstdint>

// MQXCNVC with the MQI signature (all MQLONG values are 32-bit).
using MqxcnvcEntry = void (*)(int32_t Hconn, int32_t Options, int32_t SourceCCSID,
                              int32_t SourceLength, char *SourceBuffer, int32_t TargetCCSID,
                              int32_t TargetLength, char *TargetBuffer, int32_t *DataLength,
                              int32_t *CompCode, int32_t *Reason);

// What conversion needs from a connection.
struct ConvertConnection {
  int32_t Hconn = -1;           // connection handle; -1 when not connected
  MqxcnvcEntry Mqxcnvc = nullptr; // the loaded library's MQXCNVC entry
  bool EntryIsReal = false;     // false when Mqxcnvc is the unsupported-call substitute
};

// Sets (or, with a default ConvertConnection, clears) the conversion
// connection. Called by the driver after each connect and disconnect.
void SetConversionConnection(const ConvertConnection &connection);

// The current conversion connection (a copy, safe on any thread).
ConvertConnection GetConversionConnection();

// True when byte strings go through MQXCNVC.
bool HasConversionConnection();

// The library behind `seen` answered that MQXCNVC is not supported (a
// library that exports the call only to refuse it, as the embedded queue
// manager does): from now on that connection's conversions use the
// platform converter, as when the entry is the substitute. Nothing changes
// when another connection has been set since.
void DropConversionEntry(const ConvertConnection &seen);
