// The database side of publish/subscribe: topic objects in the topics
// table, durable subscriptions and persistent retained publications as
// records of the pubsub table (key, value), each record a list of named
// fields. Writes go through the log writer (LogOpKind::PutRecord ...).
#pragma once

#include "core/db.h"
#include "core/log.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pelkqm {

// A record's fields, by name.
using RecordFields = std::map<std::string, std::string>;

// The value of a record: each name and value as a 4-byte length and bytes.
std::string EncodeRecord(const RecordFields &fields);
// False when the bytes are not a whole record.
bool DecodeRecord(std::string_view bytes, RecordFields &fields);

struct TopicRow {
  std::string Name, TopicString, Descr;
};

// Everything stored: topic objects, and the records by key. A database
// written before the pubsub table existed has no records.
bool LoadPubSub(Db &db, std::vector<TopicRow> &topics, std::map<std::string, std::string> &records);

// The log writer's part: applies one of the publish/subscribe operations.
bool ApplyPubSubOp(Db &db, const LogOp &op);

}  // namespace pelkqm
