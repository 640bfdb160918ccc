#include "core/db.h"

#include <algorithm>

namespace pelkqm {

// Opens the file; the caller creates it first with safe permissions, so
// SQLite never creates a world-readable file of its own.
bool Db::Open(const std::string &path, bool create) {
  Close();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &H_, flags, nullptr) != SQLITE_OK) {
    Close();
    return false;
  }
  sqlite3_busy_timeout(H_, 30000);
  sqlite3_extended_result_codes(H_, 1);
  if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA foreign_keys=OFF")) {
    Close();
    return false;
  }
  SetDurable(false);
  return true;
}

// Finalizes the cached statements and closes the connection.
void Db::Close() {
  for (auto &[sql, s] : Cache_) sqlite3_finalize(s);
  Cache_.clear();
  if (H_) sqlite3_close_v2(H_);
  H_ = nullptr;
  Sync_ = -1;
  WalFrames_ = CopiedFrames_ = 0;
}

Stmt Db::Prep(const char *sql) {
  auto it = Cache_.find(sql);
  if (it != Cache_.end()) return Stmt(it->second);
  sqlite3_stmt *s = nullptr;
  if (!H_ || sqlite3_prepare_v3(H_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
    return Stmt(nullptr);
  }
  Cache_.emplace(sql, s);
  return Stmt(s);
}

bool Db::Exec(const char *sql) {
  return H_ && sqlite3_exec(H_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Db::WriteBlob(const char *table, const char *column, int64_t rowid, std::span<const unsigned char> data) {
  constexpr size_t kPiece = 1 << 20;
  sqlite3_blob *b = nullptr;
  if (!H_ || sqlite3_blob_open(H_, "main", table, column, rowid, 1, &b) != SQLITE_OK) {
    if (b) sqlite3_blob_close(b);
    return false;
  }
  bool ok = static_cast<size_t>(sqlite3_blob_bytes(b)) == data.size();
  for (size_t at = 0; ok && at < data.size(); at += kPiece) {
    size_t n = std::min(kPiece, data.size() - at);
    ok = sqlite3_blob_write(b, data.data() + at, static_cast<int>(n), static_cast<int>(at)) == SQLITE_OK;
  }
  return sqlite3_blob_close(b) == SQLITE_OK && ok;
}

void Db::SetDurable(bool full) {
  int want = full ? 2 : 1;
  if (Sync_ == want) return;
  // The pragma acts when it is compiled, and only outside a transaction, so
  // it is run afresh rather than from the statement cache.
  if (Exec(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL")) Sync_ = want;
}

void Db::TakeOverCheckpoints() {
  if (!H_) return;
  sqlite3_wal_hook(
      H_,
      [](void *self, sqlite3 *, const char *, int frames) {
        auto *db = static_cast<Db *>(self);
        if (frames < db->WalFrames_) db->CopiedFrames_ = 0;  // the WAL started again from its beginning
        db->WalFrames_ = frames;
        return SQLITE_OK;
      },
      this);
}

bool Db::Checkpoint() {
  int log = 0, copied = 0;
  if (!H_ || sqlite3_wal_checkpoint_v2(H_, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied) != SQLITE_OK) return false;
  int before = CopiedFrames_;
  CopiedFrames_ = copied < 0 ? WalFrames_ : std::min(copied, WalFrames_);
  return CopiedFrames_ > before || CopiedFrames_ == WalFrames_;
}

}  // namespace pelkqm
