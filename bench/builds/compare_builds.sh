#!/bin/bash
# Times two builds of zel_build_bench in turn on this machine and prints
# each measure's medians and the first build's figure as a share of the
# second's speed (for frames/s A / B, for seconds B / A: above 1 the first
# build is faster). Both decode the same clip, made once by the second.
#
#   bench/builds/compare_builds.sh [options] "COMMAND A" "COMMAND B"
#     --rounds N     rounds of each build, taken in turn (default 3)
#     --frames N     frames of the clip and the encode measures (default 150)
#     --measure M    one measure (repeatable; default all)
#     --features HEX the enabled feature word for both (default: all)
#     --cpu          compare the processor-time figures instead of the
#                    wall-clock ones (for one thread on a busy machine)
# COMMAND is how to start a build's program, for example
#   "wine build/win32/bench/zel_build_bench.exe" (32-bit Wine),
#   "wine build/win64/bench/zel_build_bench.exe",
#   build/native-m32/bench/zel_build_bench (where the kernel runs it),
#   build/native/bench/zel_build_bench.
# The programs run in a scratch folder and are handed relative names, so
# Windows builds under Wine find the clip as well.
set -euo pipefail

rounds=3
frames=150
measures=()
features=
column=wall
commands=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --measure) measures+=(--measure "$2"); shift 2 ;;
    --features) features=$2; shift 2 ;;
    --cpu) column=cpu; shift ;;
    -*) echo "compare_builds.sh: unknown option $1" >&2; exit 2 ;;
    *) commands+=("$1"); shift ;;
  esac
done
[ ${#commands[@]} -eq 2 ] || { echo 'usage: compare_builds.sh [options] "COMMAND A" "COMMAND B"' >&2; exit 2; }

here=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Words of a command that name files from here are made absolute.
absolute() {
  local word out=()
  for word in $1; do
    if [ "${word#/}" = "$word" ] && [ -e "$here/$word" ]; then word=$here/$word; fi
    out+=("$word")
  done
  echo "${out[*]}"
}
a=$(absolute "${commands[0]}")
b=$(absolute "${commands[1]}")
extra=(--frames "$frames" --rounds 1 --clip clip.vxo "${measures[@]}")
[ -z "$features" ] || extra+=(--features "$features")

cd "$work"
bash -c "$b --frames $frames --make-clip clip.vxo" >/dev/null
for ((r = 1; r <= rounds; ++r)); do
  for side in A B; do
    cmd=$a
    [ $side = A ] || cmd=$b
    bash -c "$cmd ${extra[*]}" > "$side.$r.out"
  done
done
echo "A: $a"
grep -h '^build\|^path' A.1.out | sed 's/^/   /'
echo "B: $b"
grep -h '^build\|^path' B.1.out | sed 's/^/   /'
# measure NAME wall W cpu C UNIT
awk -v col="$column" -v rounds="$rounds" '
  function median(list, n,    i, j, t, v) {
    for (i = 1; i <= n; ++i) v[i] = list[i]
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  $1 == "measure" {
    side = substr(FILENAME, 1, 1)
    value = col == "wall" ? $4 : $6
    key = side SUBSEP $2
    got[key]++; vals[key, got[key]] = value; unit[$2] = $7
    if (!($2 in seen)) { seen[$2] = 1; order[++count] = $2 }
  }
  $1 == "digest" { digest[substr(FILENAME, 1, 1), $2] = $3 }
  END {
    printf "%-18s %12s %12s %-9s %8s  (%s, medians of %d rounds)\n", "measure", "A", "B", "unit", "A/B", col, rounds
    for (k = 1; k <= count; ++k) {
      m = order[k]
      n = got["A", m]; for (i = 1; i <= n; ++i) la[i] = vals["A", m, i]; ma = median(la, n)
      n = got["B", m]; for (i = 1; i <= n; ++i) lb[i] = vals["B", m, i]; mb = median(lb, n)
      share = unit[m] == "s" ? mb / ma : ma / mb
      note = digest["A", m] == digest["B", m] ? "" : "  (the builds made different bytes!)"
      printf "%-18s %12.4g %12.4g %-9s %8.3f%s\n", m, ma, mb, unit[m], share, note
    }
  }' A.*.out B.*.out
