// Throughput of 1 KB messages put then got in one process, through the
// queue manager and through a bare SQLite table with the same journal
// settings (WAL; synchronous NORMAL for non-persistent, FULL for
// persistent), one transaction per insert and one per read-and-delete.
// The figure to compare is items_per_second: messages put and got.
#include "mqsc/mqsc.h"
#include "pelkqm.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

constexpr int kBatch = 500;            // messages per iteration
const std::string kBody(1024, 'x');    // 1 KB message

// A private directory for one benchmark run.
std::string MakeDir() {
  char tmpl[] = "/tmp/pelkqm-bench-XXXXXX";
  return mkdtemp(tmpl);
}

// The bare table: insert per message, then read-and-delete per message.
void Baseline(benchmark::State &state) {
  bool persistent = state.range(0) != 0;
  std::string dir = MakeDir();
  sqlite3 *db = nullptr;
  sqlite3_open((dir + "/base.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, persistent ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, body BLOB NOT NULL)", nullptr, nullptr, nullptr);
  sqlite3_stmt *ins, *sel, *del;
  sqlite3_prepare_v2(db, "INSERT INTO t(body) VALUES(?1)", -1, &ins, nullptr);
  sqlite3_prepare_v2(db, "SELECT id, body FROM t ORDER BY id LIMIT 1", -1, &sel, nullptr);
  sqlite3_prepare_v2(db, "DELETE FROM t WHERE id=?1", -1, &del, nullptr);
  char buf[2048];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      sqlite3_bind_blob(ins, 1, kBody.data(), static_cast<int>(kBody.size()), SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    for (int i = 0; i < kBatch; ++i) {
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      if (sqlite3_step(sel) == SQLITE_ROW) {
        int64_t id = sqlite3_column_int64(sel, 0);
        std::memcpy(buf, sqlite3_column_blob(sel, 1), static_cast<size_t>(sqlite3_column_bytes(sel, 1)));
        sqlite3_reset(sel);
        sqlite3_bind_int64(del, 1, id);
        sqlite3_step(del);
        sqlite3_reset(del);
      } else {
        sqlite3_reset(sel);
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  sqlite3_finalize(ins);
  sqlite3_finalize(sel);
  sqlite3_finalize(del);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
}

// The same through MQPUT and MQGET outside syncpoint.
void QueueManager(benchmark::State &state) {
  bool persistent = state.range(0) != 0;
  std::string dir = MakeDir();
  setenv("PELK_QMGR_DIR", dir.c_str(), 1);
  std::string err;
  pelkqm::CreateQmgr("QMB", false, err);
  {
    pelkqm::MqscSession s;
    pelkqm::OpenMqscSession("QMB", s);
    std::ostringstream out;
    pelkqm::RunMqscCommand(s, "DEFINE QLOCAL(BENCH) MAXDEPTH(100000)", out, out);
  }
  MQHCONN hc;
  MQLONG cc, rc;
  MQCONN(const_cast<char *>("QMB"), &hc, &cc, &rc);
  MQOD od = MQOD_DEFAULT;
  std::memcpy(od.ObjectName, "BENCH", 5);
  MQHOBJ h;
  MQOPEN(hc, &od, MQOO_OUTPUT | MQOO_INPUT_SHARED, &h, &cc, &rc);
  if (rc != MQRC_NONE) state.SkipWithError("cannot open the queue");
  char buf[2048];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      MQMD md = MQMD_DEFAULT;
      md.Persistence = persistent ? MQPER_PERSISTENT : MQPER_NOT_PERSISTENT;
      MQPMO pmo = MQPMO_DEFAULT;
      pmo.Options = MQPMO_NO_SYNCPOINT;
      MQPUT(hc, h, &md, &pmo, static_cast<MQLONG>(kBody.size()), const_cast<char *>(kBody.data()), &cc, &rc);
    }
    for (int i = 0; i < kBatch; ++i) {
      MQMD md = MQMD_DEFAULT;
      MQGMO gmo = MQGMO_DEFAULT;
      gmo.Options = MQGMO_NO_SYNCPOINT;
      MQLONG dl;
      MQGET(hc, h, &md, &gmo, sizeof buf, buf, &dl, &cc, &rc);
    }
    if (rc != MQRC_NONE) state.SkipWithError("MQI call failed");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  MQDISC(&hc, &cc, &rc);
  std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(Baseline)->Arg(0)->Arg(1)->ArgName("persistent")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QueueManager)->Arg(0)->Arg(1)->ArgName("persistent")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
