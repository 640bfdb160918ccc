// Internal to convert/: the process-wide cache of ICU converters.
#pragma once

#include <cstdint>
#include <mutex>

#include <unicode/ucnv.h>

// A converter borrowed from the cache, reset to its initial state. The cache
// lock is held for the life of the lease, since an ICU converter carries
// state and must not be used by two threads at once. Leases may nest on one
// thread (the lock is recursive).
class ConverterLease {
public:
  explicit ConverterLease(int32_t ccsidOrCodePage);
  ConverterLease(const ConverterLease &) = delete;
  ConverterLease &operator=(const ConverterLease &) = delete;

  UConverter *Get() const { return Converter; }  // null when there is none
  explicit operator bool() const { return Converter != nullptr; }
  UErrorCode OpenError() const { return Error; } // why there is none

private:
  std::unique_lock<std::recursive_mutex> Lock; // the cache lock
  UConverter *Converter = nullptr;             // the cached converter
  UErrorCode Error = U_ZERO_ERROR;             // open failure, if any
};
