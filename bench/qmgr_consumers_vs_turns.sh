#!/bin/sh
# Delivery latency of a message to one of several message consumers on one
# connection, from just before its MQPUT (on another connection) to its
# callback: medians of ROUNDS deliveries to the last of 1 and of 8 started
# consumers, with today's library and with a baseline library (a build of
# PELK_BASELINE_COMMIT, whose library thread waited on each consumer's
# queue in turn for up to 200 ms).
#
# Usage: bench/qmgr_consumers_vs_turns.sh [BUILD_DIR]   (default build/release;
# its bin/qmgr_consumers is built with the tests)
# Environment: PELK_BASELINE_COMMIT (default 688e34d), ROUNDS (20).
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/release}
commit=${PELK_BASELINE_COMMIT:-688e34d}
rounds=${ROUNDS:-20}
prog=$build/bin/qmgr_consumers
work=$(mktemp -d /tmp/pelkqm-consumers.XXXXXX)
unset PELK_DEFAULT_QMGR

. "$repo/bench/qmgr_baseline.sh"
trap stop_work_servers EXIT INT TERM

[ -x "$prog" ] || { echo "build $prog first (cmake --build --preset release)" >&2; exit 2; }

build_baseline "$commit"

n=0
# measure BIN CONSUMERS: "median_us max_us" of deliveries to the last of
# CONSUMERS consumers, the library and server of BIN.
measure() {
  n=$((n + 1))
  dir=$work/qm.$n
  mkdir -p "$dir"
  PELK_QMGR_DIR=$dir "$1/pelkqm" create QMB >/dev/null
  qs=
  i=1
  while [ $i -le "$2" ]; do
    PELK_QMGR_DIR=$dir "$1/pelkqm" mqsc QMB "DEFINE QLOCAL(C$i)" >/dev/null
    qs="$qs C$i"
    i=$((i + 1))
  done
  PELK_QMGR_DIR=$dir "$1/pelkqm" start QMB >/dev/null
  # shellcheck disable=SC2086
  PELK_QMGR_DIR=$dir PELK_QMGR_AUTOSTART=0 LD_LIBRARY_PATH=$1 "$prog" latency QMB $qs -n "$rounds"
  PELK_QMGR_DIR=$dir "$1/pelkqm" stop QMB --immediate >/dev/null 2>&1 || true
  rm -rf "$dir"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

new=$build/bin
for c in 1 8; do
  set -- $(measure "$new" $c)
  nmed=$1 nmax=$2
  set -- $(measure "$base" $c)
  bmed=$1 bmax=$2
  echo "delivery to the last of $c consumers: median ${nmed} us (max ${nmax} us); baseline median ${bmed} us (max ${bmax} us)"
  echo "  baseline / today (median): $(ratio "$bmed" "$nmed")x"
done
