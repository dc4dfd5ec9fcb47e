#!/bin/bash
# Counts the guest instructions of zel_build_bench's measures in a 32-bit
# and a 64-bit Linux build under qemu's user-mode emulators, with the
# counting plugin of the 64-bit build, and prints them side by side with
# their ratio. On a machine that cannot run 32-bit code this is the
# measure that holds: emulated time says nothing about a real processor's.
#
#   bench/builds/count_instructions.sh [options] [MEASURE...]
#     --m32 DIR      the 32-bit build (default build/native-m32)
#     --m64 DIR      the 64-bit build (default build/native)
#     --frames N     frames of the encode measures (default 30)
#     --cpu MODEL    qemu's processor model for both (default max)
#     --features HEX the enabled feature word for both (default: all)
#     --profile N    also list the N functions of each build that
#                    executed the most instructions
#     --keep DIR     keep the plugin's reports in DIR
#     --clip FILE    decode this clip instead of making one
# Measures: those of zel_build_bench (default decode-planes decode-rgb32
# decode-rgb32-full encode-1). Each is run twice per build, with one timed
# round and with none; the difference is the round's own instructions, so
# the set-up (rendering the frames, the first pass over the clip) drops
# out. The decode measures read one clip, made once by the 64-bit build.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
m32=$root/build/native-m32
m64=$root/build/native
frames=30
cpu=max
features=
profile=0
keep=
givenClip=
measures=()
while [ $# -gt 0 ]; do
  case $1 in
    --m32) m32=$2; shift 2 ;;
    --m64) m64=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --features) features=$2; shift 2 ;;
    --profile) profile=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --clip) givenClip=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    -*) echo "count_instructions.sh: unknown option $1" >&2; exit 2 ;;
    *) measures+=("$1"); shift ;;
  esac
done
[ ${#measures[@]} -gt 0 ] || measures=(decode-planes decode-rgb32 decode-rgb32-full encode-1)

m32=$(cd "$m32" && pwd)
m64=$(cd "$m64" && pwd)
plugin=$m64/bench/libqemu_insn_count.so
for f in "$plugin" "$m32/bench/zel_build_bench" "$m64/bench/zel_build_bench"; do
  [ -e "$f" ] || { echo "count_instructions.sh: $f is missing (build zel_build_bench in both builds, -DZEL_BENCH=ON)" >&2; exit 1; }
done
command -v qemu-i386 >/dev/null && command -v qemu-x86_64 >/dev/null ||
  { echo "count_instructions.sh: qemu-i386 and qemu-x86_64 (package qemu-user) are needed" >&2; exit 1; }

work=${keep:-$(mktemp -d)}
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
clip=${givenClip:-$work/clip.vxo}
[ -n "$givenClip" ] || "$m64/bench/zel_build_bench" --frames 150 --make-clip "$clip" >/dev/null

top=0
[ "$profile" -eq 0 ] || top=1000000
extra=()
[ -z "$features" ] || extra=(--features "$features")

# run BITS MEASURE ROUNDS: runs the measure under qemu with the plugin; the
# report is $work/MEASURE.BITS.ROUNDS.txt, the program's output .out.
run() {
  local bits=$1 measure=$2 rounds=$3 qemu dir
  if [ "$bits" = 32 ]; then qemu=qemu-i386; dir=$m32; else qemu=qemu-x86_64; dir=$m64; fi
  (cd "$work" && "$qemu" -cpu "$cpu" -plugin "$plugin,out=$work/$measure.$bits.$rounds.txt,top=$top" \
    "$dir/bench/zel_build_bench" --measure "$measure" --rounds "$rounds" --frames "$frames" \
    --clip "$clip" "${extra[@]}" > "$work/$measure.$bits.$rounds.out")
}
# field MEASURE BITS NAME: the round's own count of the report's line NAME.
field() {
  awk -v k="$3" '$1 == k { n += (FILENAME == ARGV[1] ? -$2 : $2) } END { printf "%.0f", n }' \
    "$work/$1.$2.0.txt" "$work/$1.$2.1.txt"
}

printf '%-18s %15s %15s %7s %15s %15s %7s\n' measure "instr 32-bit" "instr 64-bit" "32/64" \
  "mem-op 32-bit" "mem-op 64-bit" "32/64"
for m in "${measures[@]}"; do
  for bits in 32 64; do
    run $bits "$m" 1
    run $bits "$m" 0
  done
  same=""
  [ "$(grep '^digest' "$work/$m.32.1.out")" = "$(grep '^digest' "$work/$m.64.1.out")" ] ||
    same="  (the two builds made different bytes!)"
  awk -v m="$m" -v a="$(field "$m" 32 instructions)" -v b="$(field "$m" 64 instructions)" \
    -v c="$(field "$m" 32 memory_operand_instructions)" -v d="$(field "$m" 64 memory_operand_instructions)" \
    -v s="$same" 'BEGIN { printf "%-18s %15.0f %15.0f %7.3f %15.0f %15.0f %7.3f%s\n", m, a, b, a / b, c, d, c / d, s }'
done
grep -h '^path' "$work/${measures[0]}.32.1.out" | sed 's/^/32-bit /'
grep -h '^path' "$work/${measures[0]}.64.1.out" | sed 's/^/64-bit /'
if [ "$profile" -gt 0 ]; then
  for m in "${measures[@]}"; do
    for bits in 32 64; do
      echo "== $m, $bits-bit: the round's instructions by function (of them with a memory operand)"
      # The round's own share: the report of the run without a round taken off.
      awk '$1 == "symbol" { if (FILENAME == ARGV[1]) { i[$4] -= $2; o[$4] -= $3 } else { i[$4] += $2; o[$4] += $3 } }
           END { for (f in i) if (i[f] > 0) printf "%14.0f %14.0f  %s\n", i[f], o[f], f }' \
        "$work/$m.$bits.0.txt" "$work/$m.$bits.1.txt" | sort -rn | head -n "$profile" | c++filt
    done
  done
fi
