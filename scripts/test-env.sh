# Sourced by the test and main-job commands: a private HOME, and for each
# run a folder of its own holding one or more Wine slots. A slot is an X
# display of its own (Wine fakes success without one), a PulseAudio server
# of its own with a null sink (so waveOut and DirectSound really play at
# real time and tests can record the sink's monitor with parec) and Wine
# prefixes of its own with their servers kept running. Tests in different
# slots share nothing: windows, win.ini, the clipboard and the sound sink
# are each slot's own, so ctest runs one Wine test per slot side by side.
# Two runs in one checkout have separate run folders and never touch each
# other's servers. Everything started here is stopped on exit.
#
#   zel_env_start [--use-display] [--slots N]
#       makes the run folder and N slots (default 1). Slot 0's settings are
#       also exported here; with --use-display it keeps a working $DISPLAY
#       (the main job then plays on the user's screen; ZEL_ENV_XVFB tells
#       which). ctest takes the slots from $ZEL_RUN_DIR/wine-slots.json.
#   zel_env_wine32
#       after zel_env_start, on a machine that runs 32-bit code: the 32-bit
#       prefix of the i686 programs in every slot.
ZEL_ROOT=${ZEL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
source "$ZEL_ROOT/scripts/wine-tools.sh"
export HOME=$ZEL_ROOT/build/test-home
export XDG_CONFIG_HOME=$HOME/.config
export WINEDEBUG=-all
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

ZEL_ENV_PIDS=()
ZEL_ENV_SERVERS=()
zel_env_stop() {
  local pid entry
  for entry in "${ZEL_ENV_SERVERS[@]}"; do
    WINEPREFIX=${entry%%|*} "${entry#*|}" -k >/dev/null 2>&1 || true
  done
  for pid in "${ZEL_ENV_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${ZEL_ENV_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${ZEL_RUN_DIR:-}" ] && [ -d "$ZEL_RUN_DIR" ]; then rm -rf "$ZEL_RUN_DIR"; fi
}
trap zel_env_stop EXIT
# Stopped by a signal, the run still cleans up after itself.
trap 'exit 130' INT
trap 'exit 143' TERM

# zel_env_template BITS: the prefix every slot copies, made once for the
# checkout (wineboot takes many seconds; concurrent runs make it once).
zel_env_template() {
  zel_wine_make_prefix "$1" "$HOME/wine$1"
}

# zel_env_prefix BITS DIR: a slot's own prefix, copied from the template.
# The system folders (almost all of a prefix's size) are only read, so
# they are hard links; everything Wine writes (registry, win.ini, users)
# is a real copy.
zel_env_prefix() {
  local template=$HOME/wine$1 dir=$2 entry
  mkdir -p "$dir/drive_c/windows"
  for entry in "$template"/* "$template"/.update-timestamp; do
    [ "${entry##*/}" = drive_c ] || cp -a "$entry" "$dir/"
  done
  for entry in "$template"/drive_c/*; do
    [ "${entry##*/}" = windows ] || cp -a "$entry" "$dir/drive_c/"
  done
  for entry in "$template"/drive_c/windows/*; do
    case ${entry##*/} in
      system32 | syswow64 | winsxs) cp -al "$entry" "$dir/drive_c/windows/" ;;
      *) cp -a "$entry" "$dir/drive_c/windows/" ;;
    esac
  done
  rm -f "$dir/wineserver"
  # One server per prefix, kept running for the whole run.
  WINEPREFIX=$dir "$ZEL_WINE_SERVER" -p </dev/null >/dev/null 2>&1 || true
  ZEL_ENV_SERVERS+=("$dir|$ZEL_WINE_SERVER")
}

# zel_env_boot N [--win32]: starts Wine's own services in a slot's prefix
# (they live as long as its server). Started by a test instead, they would
# keep that test's output pipe open, and ctest would wait for it until the
# test's time ran out.
zel_env_boot() {
  (
    source "$ZEL_RUN_DIR/slot$1/env"
    "$ZEL_ROOT/scripts/wine-run.sh" ${2:-} cmd /c exit
  ) </dev/null >/dev/null 2>&1 || true
}

# zel_env_boot_all [--win32]: every slot at once.
zel_env_boot_all() {
  local n pids=()
  for ((n = 0; n < ZEL_SLOTS; n++)); do
    zel_env_boot "$n" "$@" &
    pids+=($!)
  done
  wait "${pids[@]}"
}

# Run folders of runs that ended without cleaning up (killed outright).
zel_env_clean_stale() {
  local dir pid
  for dir in "$HOME"/runs/run.*; do
    [ -d "$dir" ] || continue
    pid=$(cat "$dir/owner" 2>/dev/null || true)
    if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then rm -rf "$dir"; fi
  done
}

# zel_env_slot N [--use-display]: the display and sound server of slot N;
# writes its settings to $ZEL_RUN_DIR/slotN/env.
zel_env_slot() {
  local n=$1 t=$ZEL_RUN_DIR/slot$1 display i
  mkdir -p "$t"
  if [ "${2:-}" = "--use-display" ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    display=$DISPLAY
    export ZEL_ENV_XVFB=0
  else
    # Xvfb picks a free display number and tells it through the pipe.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$t/display" 2>"$t/xvfb.log" &
    ZEL_ENV_PIDS+=($!)
    for i in $(seq 100); do [ -s "$t/display" ] && break; sleep 0.1; done
    display=:$(head -1 "$t/display")
    [ "$n" = 0 ] && export ZEL_ENV_XVFB=1
  fi
  mkdir -p "$t/xdg" "$t/pulse"
  chmod 700 "$t/xdg"
  printf 'load-module module-native-protocol-unix auth-anonymous=1 socket=%s\nload-module module-null-sink sink_name=nul\nset-default-sink nul\n' \
    "$t/pulse/native" >"$t/pa.pa"
  XDG_RUNTIME_DIR=$t/xdg PULSE_RUNTIME_PATH=$t/pulse \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
    -F "$t/pa.pa" >"$t/pulse.log" 2>&1 &
  ZEL_ENV_PIDS+=($!)
  cat >"$t/env" <<EOF
export DISPLAY='$display'
export XDG_RUNTIME_DIR='$t/xdg' PULSE_RUNTIME_PATH='$t/pulse' PULSE_SERVER='unix:$t/pulse/native'
export ZEL_PULSE_SINK=nul
export WINEPREFIX='$t/wine64' ZEL_WINEPREFIX32='$t/wine32'
EOF
}

zel_env_start() {
  local use_display="" slots=1 n i
  while [ $# -gt 0 ]; do
    case $1 in
      --use-display) use_display=--use-display ;;
      --slots) slots=$2; shift ;;
      *) echo "zel_env_start: unknown option $1" >&2; return 2 ;;
    esac
    shift
  done
  [ "$slots" -ge 1 ] 2>/dev/null || slots=1
  zel_wine_find 64 || return 1
  export ZEL_WINE64=$ZEL_WINE_LOADER ZEL_WINESERVER64=$ZEL_WINE_SERVER
  mkdir -p "$HOME/runs"
  zel_env_clean_stale
  ZEL_RUN_DIR=$(mktemp -d "$HOME/runs/run.XXXXXX")
  echo $$ >"$ZEL_RUN_DIR/owner"
  export ZEL_RUN_DIR ZEL_SLOTS=$slots

  zel_env_template 64 || return 1
  for ((n = 0; n < slots; n++)); do
    zel_env_slot "$n" $([ "$n" = 0 ] && echo "$use_display")
    zel_env_prefix 64 "$ZEL_RUN_DIR/slot$n/wine64"
  done
  for ((n = 0; n < slots; n++)); do
    for i in $(seq 100); do [ -S "$ZEL_RUN_DIR/slot$n/pulse/native" ] && break; sleep 0.1; done
  done
  zel_env_boot_all
  {
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"wine": ['
    for ((n = 0; n < slots; n++)); do printf '%s{"id": "%d", "slots": 1}' "$([ "$n" = 0 ] || echo ', ')" "$n"; done
    printf ']}]}\n'
  } >"$ZEL_RUN_DIR/wine-slots.json"
  source "$ZEL_RUN_DIR/slot0/env"
}

zel_env_wine32() {
  local n
  local saved_loader=$ZEL_WINE_LOADER saved_server=$ZEL_WINE_SERVER
  zel_wine_find 32 || return 1
  export ZEL_WINE32=$ZEL_WINE_LOADER ZEL_WINESERVER32=$ZEL_WINE_SERVER
  zel_env_template 32 || return 1
  for ((n = 0; n < ZEL_SLOTS; n++)); do
    zel_env_prefix 32 "$ZEL_RUN_DIR/slot$n/wine32"
  done
  zel_env_boot_all --win32
  ZEL_WINE_LOADER=$saved_loader ZEL_WINE_SERVER=$saved_server
}
