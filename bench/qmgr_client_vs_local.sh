#!/bin/sh
# Client channels against the local socket, as ratios measured in one run
# (medians of RUNS runs each):
#   - put then get of 1 KB non-persistent messages on one connection over a
#     TCP client channel on loopback, against the same over the local socket
#     (the target: at least 0.5);
#   - one 100 MB message put and got over the client channel in one piece,
#     its seconds against the local socket's.
#
# Usage: bench/qmgr_client_vs_local.sh [BUILD_DIR]   (default build/release)
# Environment: RUNS (5), SECONDS (3).
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/release}
runs=${RUNS:-5}
secs=${SECONDS_PER_RUN:-${SECONDS:-3}}
bench=$build/bin/qmgr_mqi_bench
lib=$build/bin/libpelkqm.so
work=$(mktemp -d /tmp/pelkqm-client-bench.XXXXXX)
unset PELK_DEFAULT_QMGR MQSERVER MQ_CONNECT_TYPE MQCHLLIB MQCHLTAB
export PELK_QMGR_DIR=$work/qm
mkdir -m 700 "$PELK_QMGR_DIR"

cleanup() {
  "$build/bin/pelkqm" stop QMB --immediate >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

[ -x "$bench" ] || { echo "build $bench first (cmake --build --preset release)" >&2; exit 2; }

# A loopback port nothing listens on (never 1414).
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$build/bin/pelkqm" create QMB >/dev/null
"$build/bin/pelkqm" mqsc QMB >/dev/null <<MQSC
ALTER QMGR MAXMSGL(104857600)
DEFINE QLOCAL(PG)
DEFINE QLOCAL(BIG) MAXMSGL(104857600)
DEFINE CHANNEL(BENCH.SVRCONN) CHLTYPE(SVRCONN) MAXMSGL(104857600)
ALTER AUTHINFO(SYSTEM.DEFAULT.AUTHINFO.IDPWOS) AUTHTYPE(IDPWOS) CHCKCLNT(OPTIONAL)
MQSC
"$build/bin/pelkqm" start QMB --port "$port" >/dev/null

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

# local|client COMMAND...: one measurement over the chosen transport.
run() {
  how=$1
  shift
  if [ "$how" = client ]; then
    MQ_CONNECT_TYPE=CLIENT MQSERVER="BENCH.SVRCONN/TCP/127.0.0.1($port)" PELK_QMGR_AUTOSTART=0 "$bench" "$lib" QMB "$@"
  else
    "$bench" "$lib" QMB "$@"
  fi
}

for how in local client; do
  i=0
  : >"$work/putget.$how"
  : >"$work/big.$how"
  while [ $i -lt "$runs" ]; do
    run "$how" putget 1024 "$secs" | field pairs_per_s >>"$work/putget.$how"
    out=$(run "$how" big 104857600)
    case $out in *whole*) ;; *) echo "100 MB over $how: $out" >&2; exit 1 ;; esac
    echo "$out" | field seconds >>"$work/big.$how"
    i=$((i + 1))
  done
done

pl=$(median <"$work/putget.local")
pc=$(median <"$work/putget.client")
bl=$(median <"$work/big.local")
bc=$(median <"$work/big.client")
echo "1 KB put+get pairs/s: local $pl, client channel $pc, ratio client/local $(echo "$pc $pl" | awk '{printf "%.2f", $1 / $2}') (target >= 0.5)"
echo "100 MB put+get seconds: local $bl, client channel $bc, ratio local/client $(echo "$bl $bc" | awk '{printf "%.2f", $1 / $2}'), whole each time"
