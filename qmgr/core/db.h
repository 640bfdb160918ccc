// A thin RAII layer over one SQLite connection: prepared statements cached
// by their SQL text, bound parameters only, results read by column. Every
// failure is a value (false or an SQLite result code), never an exception.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pelkqm {

// One prepared statement in use: binds, steps and is reset when it goes out
// of scope, so a cached statement never stays half-run.
class Stmt {
 public:
  explicit Stmt(sqlite3_stmt *s) : S_(s) {}
  ~Stmt() {
    if (S_) {
      sqlite3_reset(S_);
      sqlite3_clear_bindings(S_);
    }
  }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;

  bool Ok() const { return S_ != nullptr; }
  Stmt &Bind(int i, int64_t v) { sqlite3_bind_int64(S_, i, v); return *this; }
  Stmt &Bind(int i, std::string_view v) {
    sqlite3_bind_text(S_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt &BindBlob(int i, const void *p, size_t n) {
    sqlite3_bind_blob(S_, i, n ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
    return *this;
  }
  // Binds without copying: the bytes must live until the statement is done.
  Stmt &BindBlobStatic(int i, const void *p, size_t n) {
    sqlite3_bind_blob(S_, i, n ? p : "", static_cast<int>(n), SQLITE_STATIC);
    return *this;
  }
  Stmt &BindNull(int i) { sqlite3_bind_null(S_, i); return *this; }
  // A blob of n zero bytes, to be filled in place with Db::WriteBlob.
  Stmt &BindZeroBlob(int i, size_t n) { sqlite3_bind_zeroblob64(S_, i, n); return *this; }

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return S_ ? sqlite3_step(S_) : SQLITE_MISUSE; }
  // Runs a statement that returns no rows; true when it completed.
  bool Run() { return Step() == SQLITE_DONE; }

  int64_t Int(int c) const { return sqlite3_column_int64(S_, c); }
  bool IsNull(int c) const { return sqlite3_column_type(S_, c) == SQLITE_NULL; }
  std::string Text(int c) const {
    const unsigned char *t = sqlite3_column_text(S_, c);
    return t ? std::string(reinterpret_cast<const char *>(t), sqlite3_column_bytes(S_, c)) : std::string();
  }
  std::span<const unsigned char> Blob(int c) const {
    const void *p = sqlite3_column_blob(S_, c);
    int n = sqlite3_column_bytes(S_, c);
    return {static_cast<const unsigned char *>(p), p ? static_cast<size_t>(n) : 0};
  }

 private:
  sqlite3_stmt *S_;  // cached statement owned by the Db
};

// One open database.
class Db {
 public:
  Db() = default;
  ~Db() { Close(); }
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;

  // Opens an existing database file (or creates one when create is set) in
  // WAL mode with a busy timeout. False when it cannot be opened.
  bool Open(const std::string &path, bool create);
  void Close();
  bool IsOpen() const { return H_ != nullptr; }

  // The cached statement for this SQL text (prepared on first use).
  Stmt Prep(const char *sql);
  // Runs fixed SQL without parameters (schema, transaction control).
  bool Exec(const char *sql);
  // Writes data over the blob of a row's column (made with BindZeroBlob),
  // piece by piece: a large blob is not copied whole into a record first.
  bool WriteBlob(const char *table, const char *column, int64_t rowid, std::span<const unsigned char> data);
  int64_t Changes() const { return sqlite3_changes64(H_); }
  int64_t LastId() const { return sqlite3_last_insert_rowid(H_); }
  const char *Error() const { return H_ ? sqlite3_errmsg(H_) : "not open"; }
  // Sets synchronous to FULL (persistent work) or NORMAL; cheap when
  // unchanged. Only between transactions.
  void SetDurable(bool full);

  // Checkpoints left to the owner: SQLite no longer copies the WAL into the
  // database inside the commit that takes it past its threshold; the owner
  // calls Checkpoint, between transactions, when it suits.
  void TakeOverCheckpoints();
  // WAL frames not yet copied into the database.
  int UncopiedFrames() const { return WalFrames_ - CopiedFrames_; }
  // Copies the WAL into the database without waiting for anyone; once all
  // of it is copied the WAL starts again from its beginning at the next
  // commit. False when nothing could be copied (a full disk, another
  // connection checkpointing); that loses nothing: the WAL keeps it all.
  bool Checkpoint();

 private:
  sqlite3 *H_ = nullptr;                                 // the connection
  std::unordered_map<const char *, sqlite3_stmt *> Cache_;  // statements by SQL text address
  int Sync_ = -1;                                        // current synchronous level
  int WalFrames_ = 0;                                    // the WAL's size after the last commit
  int CopiedFrames_ = 0;                                 // how much of it is in the database
};

}  // namespace pelkqm
