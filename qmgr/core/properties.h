// Message properties: the typed name/value pairs an application sets on a
// message handle, and their form inside a message.
//
// A message carries its properties in the property folders of the MQRFH2
// headers at the front of its data: <usr> holds the application's own,
// <jms> and <mcd> the JMS header fields (JMSCorrelationID is <jms><Cid>,
// JMSType is <mcd><Type>, mcd.Msd is <mcd><Msd>), <mqext> the queue
// manager's extensions. That is also how the store keeps them (in the
// message body, persistent messages included), how they travel on the
// wire, and what an application that asks for an MQRFH2 sees. Folders of
// any other name (psc, pscr ...) are not properties and pass unchanged.
//
// Every byte here comes from a message: nothing is read past the data, no
// length field is trusted, a folder that does not parse is kept as it is
// and not read as properties.
#pragma once

#include "mq/mqi.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelkqm {

struct StoredMsg;

// One typed value.
struct PropertyValue {
  MQLONG Type = MQTYPE_STRING;  // MQTYPE_BOOLEAN, _BYTE_STRING, _INT8.._INT64, _FLOAT32/64, _STRING, _NULL
  int64_t Int = 0;              // BOOLEAN (0 or 1) and the integer types
  double Float = 0;             // FLOAT32 and FLOAT64
  std::string Bytes;            // STRING (UTF-8) and BYTE_STRING
  bool operator==(const PropertyValue &) const = default;
};

// A property as the application names it: "Color", "JMSCorrelationID",
// "mcd.Msd". A name given as "usr.Color" is stored as "Color".
struct Property {
  std::string Name;
  PropertyValue Value;
};
using PropertyList = std::vector<Property>;  // in the order they were set

// ---- Lookup for selection (read only) ----

// The value of the property `name` of a message: its descriptor and data
// (the data's leading MQRFH2 chain). "usr.X" and "X" name the same
// property; JMS names are mapped to their folder fields. nullopt when the
// message has no such property.
std::optional<PropertyValue> FindProperty(const MQMD &md, std::span<const unsigned char> data, std::string_view name);
// The same for a message in the store. The caller holds the store's lock
// or a reference to the message's body.
std::optional<PropertyValue> FindStoredProperty(const StoredMsg &m, std::string_view name);

// ---- Names ----

// The name as stored: "usr." taken off the front.
std::string CanonicalName(std::string_view name);
// Whether a name may be set: a Java identifier in which '.' may follow the
// first character, at most MQ_MAX_PROPERTY_NAME_LENGTH long. The reason
// when it may not (MQRC_PROPERTY_NAME_LENGTH_ERR, MQRC_PROPERTY_NAME_ERROR).
MQLONG CheckPropertyName(std::string_view name);
// Whether the name is one of the JMS header fields kept in the jms and mcd
// folders (JMSCorrelationID, JMSType ...).
bool IsJmsFieldName(std::string_view name);
// Whether `name` matches an inquiry pattern: equal, or a pattern ending in
// "%" that is a prefix of it ("%" alone matches every name).
bool NameMatches(std::string_view pattern, std::string_view name);

// ---- The MQRFH2 form ----

// The leading MQRFH2 chain of a message's data, read.
struct Rfh2Chain {
  size_t Length = 0;                     // bytes of the chain (0: the data does not start with one)
  PropertyList Properties;               // from its property folders, in order
  std::vector<std::string> OtherFolders; // the other folders' bytes, in order, as they were
  bool HasPropertyFolders = false;       // at least one folder was read as properties
  MQLONG Encoding = 0, Ccsid = 0;        // of the data after the chain
  char Format[8] = {};                   // of the data after the chain
  MQLONG NameValueCcsid = 1208;          // of the first header's folders
};

// Reads the chain that starts the data when the descriptor's Format (or
// each header's) is MQHRF2. A damaged header ends the chain before it.
Rfh2Chain ReadRfh2Chain(const MQMD &md, std::span<const unsigned char> data);

// One MQRFH2 (NameValueCCSID 1208) holding the properties and the other
// folders, its fields in `encoding`; `next*` describe what follows it.
std::vector<unsigned char> BuildRfh2(const PropertyList &props, const std::vector<std::string> &otherFolders,
                                     MQLONG encoding, MQLONG nextEncoding, MQLONG nextCcsid, const char *nextFormat);

// ---- Delivery of a message's properties ----

enum class PropertyDelivery {
  AsStored,  // the MQRFH2 chain as it is (MQGMO_PROPERTIES_FORCE_MQRFH2, compatibility)
  Strip,     // no properties (MQGMO_NO_PROPERTIES)
  Prefix,    // one MQRFH2 of only the property folders first, for a message handle
};

// The message's data as delivered: MQGMO options and whether the
// application gave a message handle pick the delivery.
PropertyDelivery DeliveryFor(MQLONG gmoOptions, bool hasHandle);

// A reshaped message.
struct DeliveredData {
  std::vector<unsigned char> Data;  // what the application sees
  MQLONG Encoding = 0, Ccsid = 0;   // the descriptor's fields for it
  char Format[8] = {};
  PropertyList Properties;          // Prefix: the properties for the handle
};

// Reshapes the data for the delivery; false when it stays as it is (no
// property folders, or AsStored).
bool ReshapeForDelivery(const MQMD &md, std::span<const unsigned char> data, PropertyDelivery how,
                        DeliveredData &out);

// The MQRFH2 that carries a get's properties to the client in front of the
// data: its fields in the encoding of `md`, which describes what follows.
std::vector<unsigned char> HandlePropertiesHeader(const PropertyList &props, const MQMD &md);
// On the client: takes that header off the front of the data, when the
// descriptor says MQHRF2 and the first header holds only property folders;
// its length (0: none), the properties, and the descriptor set to describe
// what follows.
size_t TakeHandlePropertiesHeader(MQMD &md, std::span<const unsigned char> data, PropertyList &props);

// ---- Values as the MQI passes them ----

// Reads a value from the MQSETMP form (Type, ValueLength bytes in the
// given integer encoding). The reason when it cannot (MQRC_PROPERTY_TYPE_ERROR,
// MQRC_PROPERTY_VALUE_TOO_BIG for a length that does not fit the type ...).
MQLONG ValueFromBuffer(MQLONG type, std::span<const unsigned char> bytes, MQLONG encoding, PropertyValue &out);
// The value's bytes in the MQINQMP form: integers in `encoding`, strings UTF-8.
std::vector<unsigned char> ValueToBuffer(const PropertyValue &v, MQLONG encoding);
// Converts a value to another type as MQINQMP with MQIMPO_CONVERT_TYPE
// does: MQRC_NONE, MQRC_PROP_CONV_NOT_SUPPORTED or MQRC_PROP_NUMBER_FORMAT_ERROR.
MQLONG ConvertValueType(const PropertyValue &in, MQLONG type, PropertyValue &out);

}  // namespace pelkqm
