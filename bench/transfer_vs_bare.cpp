// Wall time of pelk putting COUNT messages of SIZE bytes with one
// "#COUNT/SIZE" line and getting them with -I, against transfer_bare making
// the same calls through the same library. Each side runs RUNS times, each
// run on a fresh queue manager directory; the medians and their ratio are
// printed.
//
//   transfer_vs_bare [COUNT [SIZE [RUNS]]]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kBin = PELK_BIN_DIR;

// User plus system time of the waited-for children so far, in seconds.
double ChildrenCpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double gLastCpu = 0;  // CPU seconds of the last timed command

// Runs a shell command and returns its wall time in seconds; its CPU time
// goes to gLastCpu.
double Timed(const std::string &command) {
  double cpuBefore = ChildrenCpu();
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gLastCpu = ChildrenCpu() - cpuBefore;
  if (status != 0) std::fprintf(stderr, "warning: '%s' ended with %d\n", command.c_str(), status);
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One run of one side on a fresh queue manager: put, then get. Returns the
// put and get times; their CPU time is added to `cpu`.
std::pair<double, double> RunSide(bool bare, long count, long size, double &cpu) {
  char dirTemplate[] = "/tmp/pelk_bench_XXXXXX";
  std::string dir = mkdtemp(dirTemplate);
  std::string env = "PELK_QMGR_DIR=" + dir + " ";
  std::string pelk = kBin + "/pelk";
  std::string library = kBin + "/libpelkqm.so";
  // The default queue manager is created by this first connection, outside
  // the timing, and a queue deep enough for the whole load is defined.
  std::system((env + pelk + " -iDEV.QUEUE.1 -vQ >/dev/null 2>&1").c_str());
  std::system((env + kBin + "/pelkqm mqsc QM1 \"DEFINE QLOCAL(PELK.BENCH) MAXDEPTH(999999999) DEFPSIST(NO)\" >/dev/null").c_str());
  std::string line = dir + "/line.txt";
  std::FILE *f = std::fopen(line.c_str(), "w");
  std::fprintf(f, "#%ld/%ld\n", count, size);
  std::fclose(f);
  double put, get;
  if (bare) {
    std::string base = env + kBin + "/transfer_bare ";
    put = Timed(base + "put " + library + " PELK.BENCH " + std::to_string(count) + " " + std::to_string(size) +
                " 2>/dev/null");
    cpu += gLastCpu;
    get = Timed(base + "get " + library + " PELK.BENCH 2>/dev/null");
    cpu += gLastCpu;
  } else {
    put = Timed(env + pelk + " -lpelkqm -vQ -oPELK.BENCH -f" + line + " >/dev/null 2>&1");
    cpu += gLastCpu;
    get = Timed(env + pelk + " -lpelkqm -vQ -IPELK.BENCH >/dev/null 2>&1");
    cpu += gLastCpu;
  }
  std::system(("rm -rf " + dir).c_str());
  return {put, get};
}

}  // namespace

int main(int argc, char **argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 100000;
  long size = argc > 2 ? std::atol(argv[2]) : 1024;
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  std::vector<double> pelkPut, pelkGet, pelkAll, barePut, bareGet, bareAll, pelkCpu, bareCpu;
  for (int i = 0; i < runs; ++i) {
    double bc = 0, pc = 0;
    auto [bp, bg] = RunSide(true, count, size, bc);
    auto [pp, pg] = RunSide(false, count, size, pc);
    bareCpu.push_back(bc);
    pelkCpu.push_back(pc);
    barePut.push_back(bp);
    bareGet.push_back(bg);
    bareAll.push_back(bp + bg);
    pelkPut.push_back(pp);
    pelkGet.push_back(pg);
    pelkAll.push_back(pp + pg);
    std::printf("run %d: bare put %.3fs get %.3fs cpu %.3fs | pelk put %.3fs get %.3fs cpu %.3fs\n", i + 1, bp, bg,
                bc, pp, pg, pc);
    std::fflush(stdout);
  }
  std::printf("median of %d runs, %ld messages of %ld bytes:\n", runs, count, size);
  std::printf("  put:   bare %.3fs  pelk %.3fs  ratio %.3f\n", Median(barePut), Median(pelkPut),
              Median(pelkPut) / Median(barePut));
  std::printf("  get:   bare %.3fs  pelk %.3fs  ratio %.3f\n", Median(bareGet), Median(pelkGet),
              Median(pelkGet) / Median(bareGet));
  std::printf("  total: bare %.3fs  pelk %.3fs  ratio %.3f\n", Median(bareAll), Median(pelkAll),
              Median(pelkAll) / Median(bareAll));
  std::printf("  cpu:   bare %.3fs  pelk %.3fs  ratio %.3f\n", Median(bareCpu), Median(pelkCpu),
              Median(pelkCpu) / Median(bareCpu));
  return 0;
}
