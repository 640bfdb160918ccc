#!/bin/sh
# The embedded queue manager's performance targets, as ratios measured in
# one run (medians of RUNS runs each):
#   - 2 KB non-persistent request/reply: 16 pairs against 1 pair, and 1 pair
#     against the baseline library (a build of PELK_BASELINE_COMMIT, the
#     library in which every process opened the store itself);
#   - persistent puts of 16 putters against the disk's fdatasync rate;
#   - syncpoint batching (commit every 100) against no syncpoint, for
#     non-persistent and persistent puts;
#   - MQGET wait wake-up latency (median, p99) and the CPU of an idle wait;
#   - a get by CorrelId at 1,000,000 messages deep against one at depth 0.
#
# Usage: bench/qmgr_server_vs_baseline.sh [BUILD_DIR]   (default build/release)
# Environment: PELK_BASELINE_COMMIT (default e743233), RUNS (5), SECONDS (3),
# DEPTH (1000000).
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/release}
commit=${PELK_BASELINE_COMMIT:-e743233}
runs=${RUNS:-5}
secs=${SECONDS_PER_RUN:-${SECONDS:-3}}
depth=${DEPTH:-1000000}
bench=$build/bin/qmgr_mqi_bench
work=$(mktemp -d /tmp/pelkqm-bench.XXXXXX)
unset PELK_DEFAULT_QMGR

. "$repo/bench/qmgr_baseline.sh"
trap stop_work_servers EXIT INT TERM

[ -x "$bench" ] || { echo "build $bench first (cmake --build --preset release)" >&2; exit 2; }

build_baseline "$commit"

n=0
# fresh BIN: a new queue manager directory with QMB and its queues, made by BIN/pelkqm.
fresh() {
  n=$((n + 1))
  dir=$work/qm.$n
  mkdir -p "$dir"
  PELK_QMGR_DIR=$dir "$1/pelkqm" create QMB >/dev/null
  for q in REQ REP P B W M; do
    PELK_QMGR_DIR=$dir "$1/pelkqm" mqsc QMB "DEFINE QLOCAL($q) MAXDEPTH(999999999)" >/dev/null
  done
}
# done BIN: stops the server of the last queue manager (today's library only).
finish() {
  PELK_QMGR_DIR=$dir "$1/pelkqm" stop QMB --immediate >/dev/null 2>&1 || true
  rm -rf "$dir"
}
# measure BIN CASE ARGS...: one run on a fresh queue manager; prints the result line.
measure() {
  bin=$1
  shift
  fresh "$bin"
  PELK_QMGR_DIR=$dir "$bench" "$bin/libpelkqm.so" QMB "$@"
  finish "$bin"
}
# field NAME: the value of NAME=... in the lines on standard input.
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
# median: of the numbers on standard input.
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# alternate NAME RUNS-OUTPUT-PREFIX -- CASE1 ... -- CASE2 ... : the runs of the
# cases taken in turn (1 2 1 2 ...), so that a machine whose load drifts
# during the run weighs on both alike; the median of NAME of each case is
# written to PREFIX.1, PREFIX.2 ...
alternate() {
  name=$1
  prefix=$2
  shift 2
  cases=$(printf '%s\n' "$@" | awk 'BEGIN {n = 0} $0 == "--" {n++} END {print n}')
  i=0
  while [ $i -lt "$runs" ]; do
    k=0
    for arg in "$@"; do
      if [ "$arg" = "--" ]; then
        [ $k -gt 0 ] && measure $line | field "$name" >>"$prefix.$k"
        k=$((k + 1))
        line=
      else
        line="$line $arg"
      fi
    done
    measure $line | field "$name" >>"$prefix.$k"
    i=$((i + 1))
  done
  k=1
  while [ $k -le "$cases" ]; do
    median <"$prefix.$k" >"$prefix.$k.median"
    k=$((k + 1))
  done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

new=$build/bin
alternate trips_per_s "$work/rr" -- "$new" reqrep 1 "$secs" -- "$new" reqrep 16 "$secs" -- "$base" reqrep 1 "$secs"
rr1=$(cat "$work/rr.1.median") rr16=$(cat "$work/rr.2.median") rrbase=$(cat "$work/rr.3.median")
echo "request/reply 2 KB: 1 pair $rr1/s, 16 pairs $rr16/s, baseline 1 pair $rrbase/s"
echo "  16 pairs / 1 pair:   $(ratio "$rr16" "$rr1")x   (target >= 6)"
echo "  1 pair / baseline:   $(ratio "$rr1" "$rrbase")x   (target >= 2)"

# The disk's rate is measured between the putters' runs, on the same file
# system, so that both see the same load of a shared machine.
i=0
while [ $i -lt "$runs" ]; do
  measure "$new" persist 16 "$secs" | field puts_per_s >>"$work/p16"
  "$bench" "$work" fsync "$secs" | field per_s >>"$work/fs"
  i=$((i + 1))
done
p16=$(median <"$work/p16") fs=$(median <"$work/fs")
echo "persistent puts, 16 putters: $p16/s; fdatasync: $fs/s"
echo "  puts / fdatasync:    $(ratio "$p16" "$fs")x   (target >= 4)"

alternate puts_per_s "$work/b" -- "$new" batch 0 0 20000 -- "$new" batch 100 0 20000 -- "$new" batch 0 1 1000 \
  -- "$new" batch 100 1 20000
np0=$(cat "$work/b.1.median") np100=$(cat "$work/b.2.median") pp0=$(cat "$work/b.3.median") pp100=$(cat "$work/b.4.median")
echo "one putter: non-persistent $np0/s unbatched, $np100/s with -p100; persistent $pp0/s, $pp100/s"
echo "  -p100 non-persistent: $(ratio "$np100" "$np0")x   (target >= 1)"
echo "  -p100 persistent:     $(ratio "$pp100" "$pp0")x   (target >= 5)"

wake=$(i=0; while [ $i -lt "$runs" ]; do measure "$new" wakeup 500; i=$((i + 1)); done)
echo "wake-up: median $(echo "$wake" | field median_us | median) us (target <= 500), p99 $(echo "$wake" | field p99_us | median) us (target <= 5000), idle 1 s wait used $(echo "$wake" | field idle_wait_cpu_ms | median) ms CPU"

m0=$(measure "$new" matched 0 2000 | field pairs_per_s)
mdeep=$(measure "$new" matched "$depth" 2000 | field pairs_per_s)
echo "matched get by CorrelId: depth 0 $m0/s, depth $depth $mdeep/s"
echo "  deep / empty:        $(ratio "$mdeep" "$m0")x   (target >= 0.5)"
