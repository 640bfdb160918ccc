// Gets with a selection string on a deep queue: a selector that is an
// equality on CorrelId walks the CorrelId index, one that is not walks the
// queue. Each get browses the last of DEPTH messages, each with its own
// CorrelId. The figures to compare are items_per_second of
//   MatchOption  (MQMO_MATCH_CORREL_ID, the index the store always had),
//   Indexed      (selector Root.MQMD.CorrelId = 0x...),
//   Scanned      (the same equality OR a condition, which no index serves).
#include "mqsc/mqsc.h"
#include "pelkqm.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

enum class Kind { MatchOption, Indexed, Scanned };

void CorrelIdOf(int i, MQBYTE *out) {
  std::memset(out, 0, 24);
  std::snprintf(reinterpret_cast<char *>(out), 24, "C%08d", i);
}

std::string Hex(const MQBYTE *id) {
  std::string out = "0x";
  char b[3];
  for (int i = 0; i < 24; ++i) {
    std::snprintf(b, sizeof b, "%02X", id[i]);
    out += b;
  }
  return out;
}

void SelectedGet(benchmark::State &state, Kind kind) {
  const int depth = static_cast<int>(state.range(0));
  char tmpl[] = "/tmp/pelkqm-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  setenv("PELK_QMGR_DIR", dir.c_str(), 1);
  std::string err;
  pelkqm::CreateQmgr("QMS", false, err);
  {
    pelkqm::MqscSession s;
    pelkqm::OpenMqscSession("QMS", s);
    std::ostringstream out;
    pelkqm::RunMqscCommand(s, "DEFINE QLOCAL(SEL) MAXDEPTH(1000000)", out, out);
  }
  MQHCONN hc;
  MQLONG cc, rc;
  MQCONN(const_cast<char *>("QMS"), &hc, &cc, &rc);
  MQOD od = MQOD_DEFAULT;
  std::memcpy(od.ObjectName, "SEL", 3);
  MQHOBJ out;
  MQOPEN(hc, &od, MQOO_OUTPUT, &out, &cc, &rc);
  for (int i = 0; i < depth; ++i) {
    MQMD md = MQMD_DEFAULT;
    CorrelIdOf(i, md.CorrelId);
    MQPMO pmo = MQPMO_DEFAULT;
    pmo.Options = MQPMO_NO_SYNCPOINT;
    MQPUT(hc, out, &md, &pmo, 4, const_cast<char *>("data"), &cc, &rc);
  }
  MQBYTE last[24];
  CorrelIdOf(depth - 1, last);
  std::string selection = kind == Kind::MatchOption ? ""
                          : kind == Kind::Indexed   ? "Root.MQMD.CorrelId = " + Hex(last)
                                                    : "Root.MQMD.CorrelId = " + Hex(last) + " OR Root.MQMD.Priority = 99";
  MQOD in = MQOD_DEFAULT;
  in.Version = MQOD_VERSION_4;
  std::memcpy(in.ObjectName, "SEL", 3);
  in.SelectionString.VSPtr = selection.data();
  in.SelectionString.VSLength = static_cast<MQLONG>(selection.size());
  MQHOBJ h;
  MQOPEN(hc, &in, MQOO_BROWSE, &h, &cc, &rc);
  if (rc != MQRC_NONE) state.SkipWithError("cannot open the queue");
  char buf[64];
  for (auto _ : state) {
    MQMD md = MQMD_DEFAULT;
    MQGMO gmo = MQGMO_DEFAULT;
    gmo.Version = MQGMO_VERSION_2;
    gmo.Options = MQGMO_BROWSE_FIRST;
    gmo.MatchOptions = MQMO_NONE;
    if (kind == Kind::MatchOption) {
      std::memcpy(md.CorrelId, last, 24);
      gmo.MatchOptions = MQMO_MATCH_CORREL_ID;
    }
    MQLONG dl;
    MQGET(hc, h, &md, &gmo, sizeof buf, buf, &dl, &cc, &rc);
    if (rc != MQRC_NONE || std::memcmp(md.CorrelId, last, 24) != 0) {
      state.SkipWithError("the get did not find the message");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  MQDISC(&hc, &cc, &rc);
  std::filesystem::remove_all(dir);
}

void MatchOption(benchmark::State &state) { SelectedGet(state, Kind::MatchOption); }
void Indexed(benchmark::State &state) { SelectedGet(state, Kind::Indexed); }
void Scanned(benchmark::State &state) { SelectedGet(state, Kind::Scanned); }

}  // namespace

BENCHMARK(MatchOption)->Arg(10000)->ArgName("depth")->UseRealTime();
BENCHMARK(Indexed)->Arg(10000)->ArgName("depth")->UseRealTime();
BENCHMARK(Scanned)->Arg(10000)->ArgName("depth")->UseRealTime();
BENCHMARK_MAIN();
