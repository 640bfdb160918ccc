#!/bin/bash
# Side by side: pelk's layout of a message body (-df, output to /dev/null)
# against the tools users know, over the same bytes: JSON against `jq .`,
# XML against `xmllint --format`, and EDIFACT on its own (MB/s). Each run is
# timed five times and the median kept; the peak memory of pelk's display is
# given as a multiple of the body. jq and xmllint come from the Debian
# packages jq and libxml2-utils, installed here when missing; python3 makes
# the bodies. Runs are timed with bash's own clock, so the figures hold the
# program alone, not a clock program started around it. Usage:
#   bench/content_vs_peers.sh [build/release/bin] [MB]
set -eu
# The clock and awk agree on the decimal point.
export LC_NUMERIC=C
bin=${1:-build/release/bin}
mb=${2:-10}
missing=""
command -v jq > /dev/null || missing="$missing jq"
command -v xmllint > /dev/null || missing="$missing libxml2-utils"
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$mb" <<'EOF'
import random, sys
work, mb = sys.argv[1], int(sys.argv[2])
size = mb * 1000 * 1000
random.seed(7)
words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliett"]
def text(n):
    return " ".join(random.choice(words) for _ in range(n))
# JSON: an array of orders, each with nested customer, lines and flags.
parts, total, i = ["["], 1, 0
while total < size:
    lines = ",".join('{"sku":"S%06d","qty":%d,"price":%d.%02d,"note":"%s"}' % (
        random.randrange(10**6), random.randrange(1, 99), random.randrange(999), random.randrange(100), text(3))
        for _ in range(random.randrange(1, 5)))
    order = ('%s{"id":%d,"customer":{"name":"%s","address":{"street":"%s","city":"%s","zip":"%05d"}},'
             '"lines":[%s],"paid":%s,"tags":["%s","%s"],"comment":null}') % (
        "," if i else "", i, text(2), text(3), text(1), random.randrange(10**5), lines,
        random.choice(["true", "false"]), random.choice(words), random.choice(words))
    parts.append(order)
    total += len(order)
    i += 1
parts.append("]")
open(work + "/body.json", "w").write("".join(parts))
# XML: the same orders as elements with attributes, leaves and comments.
parts, total, i = ['<?xml version="1.0" encoding="UTF-8"?><orders>'], 50, 0
while total < size:
    lines = "".join('<line sku="S%06d" qty="%d"><price currency="EUR">%d.%02d</price><note>%s</note></line>' % (
        random.randrange(10**6), random.randrange(1, 99), random.randrange(999), random.randrange(100), text(3))
        for _ in range(random.randrange(1, 5)))
    order = ('<order id="%d"><!-- order %d --><customer><name>%s</name><address><street>%s</street>'
             '<city>%s</city><zip>%05d</zip></address></customer><lines>%s</lines><paid>%s</paid></order>') % (
        i, i, text(2), text(3), text(1), random.randrange(10**5), lines, random.choice(["true", "false"]))
    parts.append(order)
    total += len(order)
    i += 1
parts.append("</orders>")
open(work + "/body.xml", "w").write("".join(parts))
# EDIFACT: an ORDERS interchange of 2 MB, one segment per line after a UNA.
segs, total, i = ["UNA:+.? '\r\n", "UNB+UNOC:3+SENDER:14+RECEIVER:14+261225:1200+1'\r\n"], 80, 0
while total < 2 * 1000 * 1000:
    for s in ("UNH+%d+ORDERS:D:96A:UN'" % i, "BGM+220+PO%d+9'" % i, "DTM+137:20261225:102'",
              "NAD+BY+%d::9'" % random.randrange(10**12), "LIN+1++%d:EN'" % random.randrange(10**12),
              "QTY+21:%d'" % random.randrange(1, 99), "UNT+6+%d'" % i):
        segs.append(s + "\r\n")
        total += len(s) + 2
    i += 1
segs.append("UNZ+%d+1'\r\n" % i)
open(work + "/body.edi", "w").write("".join(segs))
EOF
# The median of five timed runs of a command, output to /dev/null, in seconds.
median5() {
  for run in 1 2 3 4 5; do
    start=$EPOCHREALTIME
    "$@" > /dev/null 2>&1
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
  done | sort -n | sed -n 3p
}
# The median of five runs of the layout's own time (the display alone,
# without start-up and reading the file).
layout5() {
  for run in 1 2 3 4 5; do
    "$bin/content_layout" "$1" | sed 's/^seconds \([0-9.]*\).*/\1/'
  done | sort -n | sed -n 3p
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for kind in json xml edi; do
  file="$work/body.$kind"
  bytes=$(wc -c < "$file")
  pelk=$(median5 "$bin/content_layout" "$file")
  layout=$(layout5 "$file")
  report=$("$bin/content_layout" "$file")
  peak_kb=$(echo "$report" | sed 's/.*peak_kb \([0-9]*\).*/\1/')
  out=$(echo "$report" | sed 's/.*output_bytes \([0-9]*\).*/\1/')
  printf '%-4s body %9d bytes  pelk %7.3f s (layout %7.3f s)  output %9d bytes  peak memory %s x body\n' \
    "$kind" "$bytes" "$pelk" "$layout" "$out" "$(ratio $((peak_kb * 1024)) "$bytes")"
  case $kind in
    json) peer="jq ."; peertime=$(median5 jq . "$file") ;;
    xml) peer="xmllint --format"; peertime=$(median5 xmllint --format "$file") ;;
    edi) peer="" ;;
  esac
  if [ -n "$peer" ]; then
    printf '     %-18s %7.3f s  pelk is %s x faster\n' "$peer" "$peertime" "$(ratio "$peertime" "$pelk")"
  else
    printf '     pelk %s MB/s, layout %s MB/s\n' "$(ratio "$bytes" "$(awk -v t="$pelk" 'BEGIN { print t * 1000000 }')")" \
      "$(ratio "$bytes" "$(awk -v t="$layout" 'BEGIN { print t * 1000000 }')")"
  fi
done
