#include "convert/convert_bytes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/ccsid_map.h"
#include "convert/conversion_connection.h"
#include "convert/icu_converters.h"

namespace {

constexpr int32_t MqccFailed = 2;
constexpr int32_t MqrcSourceCcsidError = 2111;
constexpr int32_t MqrcTargetCcsidError = 2115;
constexpr int32_t MqrcFunctionNotSupported = 2298;
// ConvertWithMqxcnvc's answer when the library refuses the call itself.
constexpr int NotSupportedByLibrary = -1;
// MQDCC_DEFAULT_CONVERSION | MQDCC_SOURCE_ENC_NATIVE | MQDCC_TARGET_ENC_NATIVE
constexpr int32_t MqxcnvcOptions = 0x221;

// Code pages whose decoder cannot check for invalid characters: their
// invalid bytes are replaced instead of failing the conversion.
bool DecodesWithoutCheck(int32_t codePage) {
  constexpr int32_t unchecked[] = {42, 50220, 50221, 50222, 50225, 50227, 50229, 65000};
  for (int32_t c : unchecked)
    if (c == codePage) return true;
  return codePage >= 57002 && codePage <= 57011;
}

// Conversion through the queue manager. NotSupportedByLibrary when the
// library answers that it has no MQXCNVC: the caller converts on the
// platform instead.
int ConvertWithMqxcnvc(const ConvertConnection &connection, char *source, int32_t length,
                       char *target, int32_t *targetLength, int32_t sourceCcsid,
                       int32_t targetCcsid) {
  int32_t dataLength = 0;
  int32_t compCode = 0;
  int32_t reason = 0;
  connection.Mqxcnvc(connection.Hconn, MqxcnvcOptions, sourceCcsid, length, source, targetCcsid,
                     targetLength ? *targetLength : length, target ? target : source, &dataLength,
                     &compCode, &reason);
  if (compCode != MqccFailed) {
    if (targetLength) *targetLength = dataLength;
    return ConvertOk;
  }
  if (std::getenv("CS_CONVERSION_DEBUG"))
    std::printf("MQXCNVC(%d -> %d) RC(%d)\n", static_cast<int>(sourceCcsid),
                static_cast<int>(targetCcsid), static_cast<int>(reason));
  if (reason == MqrcFunctionNotSupported) return NotSupportedByLibrary;
  if (reason == MqrcSourceCcsidError) return ConvertSourceCcsidError;
  if (reason == MqrcTargetCcsidError) return ConvertTargetCcsidError;
  return ConvertOtherError;
}

// Counts the characters that the target had no code for, then lets ICU
// write the substitution bytes.
struct SubstitutionCount {
  int Used = 0;
};

void CountingSubstitute(const void *context, UConverterFromUnicodeArgs *args,
                        const UChar *units, int32_t length, UChar32 codePoint,
                        UConverterCallbackReason reason, UErrorCode *error) {
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR)
    ++static_cast<SubstitutionCount *>(const_cast<void *>(context))->Used;
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, error);
}

// Source bytes to UTF-16; false on an invalid sequence or unknown code page.
bool ToUnicode(const char *source, int32_t length, int32_t codePage, std::vector<UChar> &chars) {
  ConverterLease lease(codePage);
  if (!lease) return false;
  UErrorCode error = U_ZERO_ERROR;
  if (DecodesWithoutCheck(codePage))
    ucnv_setToUCallBack(lease.Get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                        &error);
  else
    ucnv_setToUCallBack(lease.Get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  // Two units per byte is ample for almost every converter; retry if not.
  chars.resize(static_cast<size_t>(length) * 2 + 2);
  error = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(lease.Get(), chars.data(), static_cast<int32_t>(chars.size()), source,
                            length, &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    chars.resize(static_cast<size_t>(n) + 1);
    error = U_ZERO_ERROR;
    n = ucnv_toUChars(lease.Get(), chars.data(), static_cast<int32_t>(chars.size()), source,
                      length, &error);
  }
  if (U_FAILURE(error)) return false;
  chars.resize(static_cast<size_t>(n));
  return true;
}

// UTF-16 to the target code page. Returns the bytes written, or -1 when the
// code page is unknown or the target too small; *substituted counts the
// characters written as the default character.
int32_t FromUnicode(const std::vector<UChar> &chars, char *target, int32_t capacity,
                    int32_t codePage, const char *defaultChar, int *substituted) {
  ConverterLease lease(codePage);
  if (!lease) return -1;
  UConverter *converter = lease.Get();
  UErrorCode error = U_ZERO_ERROR;
  char ownSubstitute[8];
  int8_t ownLength = sizeof ownSubstitute;
  ucnv_getSubstChars(converter, ownSubstitute, &ownLength, &error);
  const bool haveOwn = U_SUCCESS(error);
  error = U_ZERO_ERROR;
  if (defaultChar && codePage != 65001) {
    // Converters whose characters are all wider than one byte refuse a
    // one-byte substitute and keep their own.
    ucnv_setSubstChars(converter, defaultChar, 1, &error);
    error = U_ZERO_ERROR;
  }
  SubstitutionCount count;
  ucnv_setFromUCallBack(converter, CountingSubstitute, &count, nullptr, nullptr, &error);
  error = U_ZERO_ERROR;
  // Into scratch space first, so that a target too small stays untouched.
  std::vector<char> scratch(static_cast<size_t>(capacity) + 1);
  const int32_t n = ucnv_fromUChars(converter, scratch.data(), capacity, chars.data(),
                                    static_cast<int32_t>(chars.size()), &error);
  // Restore the default so that the converter keeps no pointer to count.
  UErrorCode ignored = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                        &ignored);
  if (haveOwn) ucnv_setSubstChars(converter, ownSubstitute, ownLength, &ignored);
  *substituted = count.Used;
  if (U_FAILURE(error) || n > capacity) return -1;
  if (n > 0) std::memcpy(target, scratch.data(), static_cast<size_t>(n));
  return n;
}

} // namespace

int ConvertBytes(char *source, int32_t length, char *target, int32_t *targetLength,
                 int32_t sourceCcsid, int32_t targetCcsid, const char *defaultChar) {
  if (length < 0 || (targetLength && *targetLength < 0)) return ConvertOtherError;
  const ConvertConnection connection = GetConversionConnection();
  if (connection.Hconn != -1 && connection.Mqxcnvc && connection.EntryIsReal) {
    const int result = ConvertWithMqxcnvc(connection, source, length, target, targetLength,
                                          sourceCcsid, targetCcsid);
    if (result != NotSupportedByLibrary) return result;
    DropConversionEntry(connection);
  }
  return PlatformConvert(source, length, target ? target : source, targetLength,
                         CcsidToCodePage(sourceCcsid), CcsidToCodePage(targetCcsid), defaultChar);
}

int PlatformConvert(const char *source, int32_t length, char *target, int32_t *targetLength,
                    int32_t sourceCodePage, int32_t targetCodePage, const char *defaultChar) {
  if (length < 0) return ConvertTargetCcsidError;
  const int32_t capacity = targetLength ? *targetLength : length;
  if (capacity < 0) return ConvertTargetCcsidError;
  if (sourceCodePage == targetCodePage) {
    if (length > capacity) return ConvertTargetCcsidError;
    if (target != source && length > 0) std::memmove(target, source, static_cast<size_t>(length));
    if (targetLength) *targetLength = length;
    return ConvertOk;
  }
  sourceCodePage = CcsidToCodePage(sourceCodePage);
  targetCodePage = CcsidToCodePage(targetCodePage);
  std::vector<UChar> chars;
  if (!ToUnicode(source, length, sourceCodePage, chars)) return ConvertTargetCcsidError;
  int substituted = 0;
  const int32_t written =
      FromUnicode(chars, target, capacity, targetCodePage, defaultChar, &substituted);
  if (written < 0 || substituted > 0) return ConvertTargetCcsidError;
  if (targetLength) *targetLength = written;
  return ConvertOk;
}
