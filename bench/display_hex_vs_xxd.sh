#!/bin/sh
# Side by side: pelk's -dh hex display of 10,000 messages of 1 KB against
# xxd over the same bytes, both written to a file. Usage:
#   bench/display_hex_vs_xxd.sh [build/release/bin]
set -eu
bin=${1:-build/release/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PELK_QMGR_DIR="$work/qmgrs"
count=10000
# 10,000 lines of 1,024 printable characters, one message each.
awk -v n=$count 'BEGIN { for (i = 0; i < n; i++) { line = sprintf("%08d ", i);
  while (length(line) < 1024) line = line "The quick brown fox jumps over the lazy dog. ";
  print substr(line, 1, 1024) } }' > "$work/lines"
tr -d '\n' < "$work/lines" > "$work/bytes"
# A developer queue holds at most 5,000 messages: half on each of two queues.
head -n $((count / 2)) "$work/lines" > "$work/lines1"
tail -n $((count - count / 2)) "$work/lines" > "$work/lines2"
"$bin/pelk" -oDEV.QUEUE.1 -f "$work/lines1" > /dev/null 2>&1
"$bin/pelk" -oDEV.QUEUE.2 -f "$work/lines2" > /dev/null 2>&1
now() { date +%s.%N; }
# The browse alone (plain display to /dev/null), to tell queue manager time from display time.
start=$(now)
"$bin/pelk" -iDEV.QUEUE.1 -dN > /dev/null 2>&1
"$bin/pelk" -iDEV.QUEUE.2 -dN > /dev/null 2>&1
browse=$(echo "$(now) - $start" | bc)
start=$(now)
"$bin/pelk" -iDEV.QUEUE.1 -dh > "$work/pelk.out" 2> /dev/null
"$bin/pelk" -iDEV.QUEUE.2 -dh >> "$work/pelk.out" 2> /dev/null
middle=$(now)
xxd "$work/bytes" > "$work/xxd.out"
end=$(now)
pelk=$(echo "$middle - $start" | bc)
xxd=$(echo "$end - $middle" | bc)
printf 'messages %d, bytes %d\n' "$count" "$(wc -c < "$work/bytes")"
printf 'pelk -dh  %6.3f s  (%d lines)\n' "$pelk" "$(wc -l < "$work/pelk.out")"
printf 'xxd       %6.3f s  (%d lines)\n' "$xxd" "$(wc -l < "$work/xxd.out")"
printf 'browse without display (-dN) %6.3f s\n' "$browse"
printf 'ratio     %6.2f\n' "$(echo "$pelk / $xxd" | bc -l)"
