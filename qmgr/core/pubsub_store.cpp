/*
 * Loads topic definitions and keyed records from two SQLite tables and applies logged changes to
 * them one operation at a time. Topics are rows of three columns; records are blobs that loading
 * and applying pass through as opaque bytes. Separately, a set of named fields is packed into one
 * byte string and unpacked again. The pubsub table is created by the first record operation, so
 * loading accepts its absence.
 */
#include "core/pubsub_store.h"

#include <cstdint>

namespace pelkqm {

namespace {

constexpr const char *kCreateTable = "CREATE TABLE IF NOT EXISTS pubsub(key TEXT PRIMARY KEY, value BLOB NOT NULL)";

// Low byte first whatever the host's byte order: 300 is written as 2C 01 00 00.
void PutLength(std::string &out, size_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

bool TakeText(std::string_view &in, std::string &out) {
  if (in.size() < 4) return false;
  uint32_t n = 0;
  // Without the unsigned char step, a byte of 0x80 or more could sign-extend and set the higher
  // bits of n.
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  if (n > in.size()) return false;
  out.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

}  // namespace

std::string EncodeRecord(const RecordFields &fields) {
  std::string out;
  for (const auto &[name, value] : fields) {
    PutLength(out, name.size());
    out += name;
    PutLength(out, value.size());
    out += value;
  }
  return out;
}

// Empty input gives no fields and succeeds. On false, pairs read before the damage remain in
// `fields`; a repeated name keeps its last value.
bool DecodeRecord(std::string_view bytes, RecordFields &fields) {
  fields.clear();
  while (!bytes.empty()) {
    std::string name, value;
    if (!TakeText(bytes, name) || !TakeText(bytes, value)) return false;
    fields[name] = std::move(value);
  }
  return true;
}

bool LoadPubSub(Db &db, std::vector<TopicRow> &topics, std::map<std::string, std::string> &records) {
  {
    Stmt s = db.Prep("SELECT name, topicstr, descr FROM topics ORDER BY name");
    if (!s.Ok()) return false;
    while (s.Step() == SQLITE_ROW) topics.push_back({s.Text(0), s.Text(1), s.Text(2)});
  }
  Stmt s = db.Prep("SELECT key, value FROM pubsub");
  if (!s.Ok()) return true;  // no table yet: nothing stored
  while (s.Step() == SQLITE_ROW) {
    std::span<const unsigned char> value = s.Blob(1);
    records[s.Text(0)] = std::string(reinterpret_cast<const char *>(value.data()), value.size());
  }
  return true;
}

bool ApplyPubSubOp(Db &db, const LogOp &op) {
  switch (op.Kind) {
    case LogOpKind::PutRecord: {
      if (!db.Exec(kCreateTable)) return false;
      Stmt s = db.Prep("INSERT OR REPLACE INTO pubsub(key, value) VALUES(?1, ?2)");
      return s.Bind(1, op.Key).BindBlob(2, op.Text.data(), op.Text.size()).Run();
    }
    case LogOpKind::DropRecord: {
      // DELETE cannot be prepared without the table, and a drop may come before any put.
      if (!db.Exec(kCreateTable)) return false;
      Stmt s = db.Prep("DELETE FROM pubsub WHERE key=?1");
      return s.Bind(1, op.Key).Run();
    }
    case LogOpKind::PutTopic: {
      Stmt s = db.Prep("INSERT OR REPLACE INTO topics(name, topicstr, descr) VALUES(?1, ?2, ?3)");
      return s.Bind(1, op.Key).Bind(2, op.Text).Bind(3, op.Text2).Run();
    }
    case LogOpKind::DropTopic: {
      Stmt s = db.Prep("DELETE FROM topics WHERE name=?1");
      return s.Bind(1, op.Key).Run();
    }
    default: return false;
  }
}

}  // namespace pelkqm
