# Sourced by the queue manager's benchmarks that compare against a build
# of an earlier commit. Expects repo, build and work to be set.

# stop_work_servers: stops the server of each queue manager QMB left in
# $work/qm.* and removes $work (the benchmark's exit trap).
stop_work_servers() {
  for d in "$work"/qm.*; do
    [ -d "$d/QMB" ] && PELK_QMGR_DIR=$d "$build/bin/pelkqm" stop QMB --immediate >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}

# build_baseline COMMIT: builds the library and pelkqm of COMMIT under
# $work/baseline and sets base to its bin directory.
build_baseline() {
  echo "Building the baseline library of commit $1 ..." >&2
  mkdir -p "$work/baseline/src"
  git -C "$repo" archive "$1" | tar -x -C "$work/baseline/src"
  cmake -S "$work/baseline/src" -B "$work/baseline/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELK_TESTS=OFF -DPELK_BENCH=OFF >/dev/null
  cmake --build "$work/baseline/build" --target pelkqm_lib pelkqm >/dev/null
  base=$work/baseline/build/bin
}
