#!/bin/sh
# Runs a Windows program of the cross build under wine, in the build's own
# wine prefix (never the user's ~/.wine).
#
#   wine-run.sh --prefix DIR [--wine WINE] [--server WINESERVER] -- PROGRAM.exe ARGS...
#   wine-run.sh --prefix DIR ... --setup    create the prefix, start the server
#   wine-run.sh --prefix DIR ... --stop     stop the server
#
# The prefix is made on first use (wineboot takes several seconds, once),
# under a lock so that tests started side by side make it only once. A
# wineserver kept running between programs makes each start cost tens of
# milliseconds instead of a second: --setup starts one that stays until
# --stop; a plain run starts one that lingers 30 seconds after its last
# client, so that a run outside the test suite leaves nothing behind.
#
# The program's standard streams, exit status and arguments pass through
# unchanged. Wine's own diagnostics are off (WINEDEBUG=-all).
set -eu

prefix=
wine=wine
server=wineserver
action=run
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --wine) wine=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --setup) action=setup; shift ;;
    --stop) action=stop; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ]; then
  echo "wine-run.sh: --prefix DIR is required" >&2
  exit 2
fi

mkdir -p "$prefix"
WINEPREFIX=$(cd "$prefix" && pwd)
WINEARCH=win64
WINEDEBUG=-all
export WINEPREFIX WINEARCH WINEDEBUG
# Console programs only: no window system, whatever the caller's session has.
unset DISPLAY WAYLAND_DISPLAY

stamp=$WINEPREFIX/.prefix-ready
log=$WINEPREFIX/.wine-run.log

# Seconds between two `date +%s.%N` readings, to the millisecond.
elapsed() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'
}

# Notes a measurement in the log, and on standard error for --setup (a
# program's run adds nothing to its streams).
note() {
  echo "$*" >>"$log"
  if [ "$action" = setup ]; then
    echo "$*" >&2
  fi
}

# Makes the prefix unless it is complete, and starts a wineserver for it,
# persistent for $1 seconds after its last client ("" is for good), unless
# one runs already. Under a lock: the first caller does the work while the
# others wait.
#
# A new server's first program also starts wine's own system processes,
# which live as long as the server and inherit that program's standard
# streams: a test runner reading those streams would wait for the server's
# end. So the first program of a server is a no-op with its streams on the
# log, and the programs proper come after it.
prepare() {
  exec 9>"$WINEPREFIX/.wine-run.lock"
  flock 9
  if [ ! -f "$stamp" ]; then
    start=$(date +%s.%N)
    # No .NET or HTML engine for console programs: wineboot would look for
    # their installers.
    WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i </dev/null >>"$log" 2>&1
    # The prefix is written out when its server ends.
    "$server" -w </dev/null >>"$log" 2>&1 || true
    touch "$stamp"
    note "wine prefix $WINEPREFIX made in $(elapsed "$start" "$(date +%s.%N)") s"
  fi
  # wineserver -p exits with 0 when it started a server, 2 when one runs.
  if "$server" "-p$1" </dev/null >>"$log" 2>&1; then
    start=$(date +%s.%N)
    "$wine" cmd /c exit 0 </dev/null >>"$log" 2>&1
    note "wineserver started for $WINEPREFIX, its first program took $(elapsed "$start" "$(date +%s.%N)") s"
  fi
  flock -u 9
  exec 9>&-
}

case $action in
  setup)
    prepare ""
    start=$(date +%s.%N)
    "$wine" cmd /c exit 0 </dev/null >>"$log" 2>&1
    note "a program start under the running wineserver takes $(elapsed "$start" "$(date +%s.%N)") s"
    ;;
  stop)
    "$server" -k </dev/null >/dev/null 2>&1 || true
    ;;
  run)
    if [ $# -eq 0 ]; then
      echo "wine-run.sh: no program given" >&2
      exit 2
    fi
    # A run outside the test suite leaves a server that ends on its own.
    prepare 30
    # Wine's loader sits at a fixed address and the kernel puts its heap at
    # a random place above it; about one start in 6,000 that heap covers the
    # page wine must map at 0x7ffe0000, and wine ends with status 1 before
    # the program runs. Without address randomization the heap never lands
    # there. Where the system refuses the setting (some containers), wine
    # starts as it is.
    if setarch "$(uname -m)" -R true 2>/dev/null; then
      exec setarch "$(uname -m)" -R "$wine" "$@"
    fi
    exec "$wine" "$@"
    ;;
esac
