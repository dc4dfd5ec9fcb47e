# Sourced by the test and demo commands: a private HOME, a private Wine
# prefix in it, an X display of our own (Wine fakes success without one) and
# a PulseAudio server of our own with a null sink, so that waveOut and
# DirectSound really play at real time and tests can record the sink's
# monitor with parec. Everything started here is stopped on exit.
ZEL_ROOT=${ZEL_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export HOME=$ZEL_ROOT/build/test-home
export XDG_CONFIG_HOME=$HOME/.config
export WINEPREFIX=$HOME/wine64
# The i686 programs' prefix: 32-bit, made by `wine-run.sh --win32`.
export ZEL_WINEPREFIX32=$HOME/wine32
export WINEDEBUG=-all
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

ZEL_ENV_PIDS=()
zel_env_stop() {
  local pid
  for pid in "${ZEL_ENV_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${ZEL_ENV_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${ZEL_WINESERVER:-}" ]; then "$ZEL_WINESERVER" -k 2>/dev/null || true; fi
  if [ -n "${ZEL_WINESERVER32:-}" ]; then WINEPREFIX=$ZEL_WINEPREFIX32 "$ZEL_WINESERVER32" -k 2>/dev/null || true; fi
}
trap zel_env_stop EXIT

# zel_env_start [--use-display]: with --use-display a working $DISPLAY is
# kept (the demo then plays on the user's screen); ZEL_ENV_XVFB tells which.
zel_env_start() {
  local t=$HOME/run
  rm -rf "$t"; mkdir -p "$t"
  local i

  if [ "${1:-}" = "--use-display" ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    export ZEL_ENV_XVFB=0
  else
    # X display: Xvfb picks a free number and tells it through the pipe.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$t/display" 2>"$t/xvfb.log" &
    ZEL_ENV_PIDS+=($!)
    for i in $(seq 100); do [ -s "$t/display" ] && break; sleep 0.1; done
    export DISPLAY=:$(head -1 "$t/display")
    export ZEL_ENV_XVFB=1
  fi

  # Sound: our own server on a private socket with a null sink.
  export XDG_RUNTIME_DIR=$t/xdg PULSE_RUNTIME_PATH=$t/pulse PULSE_SERVER=unix:$t/pulse/native
  mkdir -p "$XDG_RUNTIME_DIR" "$PULSE_RUNTIME_PATH"; chmod 700 "$XDG_RUNTIME_DIR"
  printf 'load-module module-native-protocol-unix auth-anonymous=1 socket=%s\nload-module module-null-sink sink_name=nul\nset-default-sink nul\n' \
    "$t/pulse/native" >"$t/pa.pa"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
    -F "$t/pa.pa" >"$t/pulse.log" 2>&1 &
  ZEL_ENV_PIDS+=($!)
  for i in $(seq 100); do [ -S "$t/pulse/native" ] && break; sleep 0.1; done
  export ZEL_PULSE_SINK=nul

  # Wine: make the prefix once and keep one server running for all tests.
  local wine64
  wine64=$(dpkg -L wine64 | grep '/wine64$' | head -1)
  export ZEL_WINE64=$wine64
  ZEL_WINESERVER=$(dirname "$wine64")/wineserver64
  "$ZEL_ROOT/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
  "$ZEL_WINESERVER" -p 2>/dev/null || true
}

# zel_env_wine32: after zel_env_start, on a machine that runs 32-bit code
# (scripts/i386-probe.sh) with wine32:i386 installed: makes the 32-bit
# prefix of the i686 programs once and keeps its server running.
zel_env_wine32() {
  local wine32
  wine32=$(dpkg -L wine32 2>/dev/null | grep '/wine$' | head -1)
  if [ -z "$wine32" ]; then echo "test-env: wine32 (wine32:i386) is not installed" >&2; return 1; fi
  export ZEL_WINE32=$wine32
  ZEL_WINESERVER32=$(dirname "$wine32")/wineserver64
  [ -x "$ZEL_WINESERVER32" ] || ZEL_WINESERVER32=$(dirname "$wine32")/wineserver32
  "$ZEL_ROOT/scripts/wine-run.sh" --win32 cmd /c exit >/dev/null 2>&1 || true
  WINEPREFIX=$ZEL_WINEPREFIX32 "$ZEL_WINESERVER32" -p 2>/dev/null || true
}
