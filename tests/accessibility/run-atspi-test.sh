#!/usr/bin/env bash
# Runs kltandem on a private X server (Xvfb) with a window manager (openbox) inside a private
# session bus (dbus-run-session), whose AT-SPI bus and registry start on demand, and reads the
# application from outside with pyatspi (atspi_checks.py). Every process started here is ended
# here, by its id, also when a step fails or the time runs out.
#
# Usage: run-atspi-test.sh PATH_TO_kltandem PATH_TO_atspi_checks.py [APPLICATION OPTIONS...]
# (the options default to --simulator)
set -u
APP=$(readlink -f "$1")
CHECKS=$(readlink -f "$2")
shift 2
APP_ARGS="${*:---simulator}"

PY=/usr/bin/python3 # the system's, which has pyatspi
for tool in Xvfb openbox dbus-run-session xdotool pgrep; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)" >&2; exit 2; }
done
$PY -c 'import pyatspi' 2>/dev/null || { echo "missing python3-pyatspi (scripts/setup installs it)" >&2; exit 2; }
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "missing at-spi2-core (scripts/setup installs it)" >&2; exit 2; }

WORK=$(mktemp -d /tmp/klt-atspi.XXXXXX)
keep_on_failure() { echo "logs kept in $WORK" >&2; }

cat >"$WORK/session.sh" <<'EOSESSION'
#!/usr/bin/env bash
set -u
WORK="$1"; APP="$2"; CHECKS="$3"; APP_ARGS="$4"
PIDS=()
descendants() { local c; for c in $(pgrep -P "$1" 2>/dev/null); do echo "$c"; descendants "$c"; done; }
stop_pid() {
  local p="$1" all
  all="$(descendants "$p") $p"
  kill -TERM $all 2>/dev/null
  for _ in $(seq 30); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  kill -KILL $all 2>/dev/null
  wait "$p" 2>/dev/null
}
cleanup() {
  local i daemon p
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do stop_pid "${PIDS[$i]}"; done
  # What the session bus started on demand (the AT-SPI bus launcher, its bus, the registry):
  # children of the bus daemon that dbus-run-session, our parent, started.
  for daemon in $(pgrep -P "$PPID" 2>/dev/null); do
    [ "$daemon" = "$$" ] && continue
    for p in $(descendants "$daemon"); do kill -TERM "$p" 2>/dev/null; done
  done
  sleep 0.3
  for daemon in $(pgrep -P "$PPID" 2>/dev/null); do
    [ "$daemon" = "$$" ] && continue
    for p in $(descendants "$daemon"); do kill -KILL "$p" 2>/dev/null; done
  done
}
trap cleanup EXIT
trap 'exit 3' INT TERM
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11 GSETTINGS_BACKEND=memory

exec 5>"$WORK/display"
# No key auto-repeat: on a loaded machine a slow key script would otherwise repeat a held Alt, and
# its repeated release opens the menu bar.
Xvfb -displayfd 5 -screen 0 1280x900x24 -nolisten tcp -r >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start" >&2; exit 4; }
export DISPLAY=":$(head -1 "$WORK/display")"
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
PIDS+=($!)
# A window mapped before the window manager runs is never given the keyboard: wait for its
# desktop hints, which it sets once it manages the screen.
for _ in $(seq 100); do xdotool get_num_desktops >/dev/null 2>&1 && break; sleep 0.1; done
xdotool get_num_desktops >/dev/null 2>&1 || { echo "openbox did not start" >&2; exit 4; }

# Accessibility on, on the a11y bus the session bus starts.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
timeout 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
  >"$WORK/a11y-bus.log" 2>&1 || { echo "the AT-SPI bus did not start" >&2; exit 4; }
# The registry, started on demand on the AT-SPI bus, is up before anyone asks it for the desktop:
# a registry and a client starting at the same moment can wait on each other until D-Bus gives up.
A11Y=$(timeout 10 dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
  2>>"$WORK/a11y-bus.log" | tr -d ' ')
[ -n "$A11Y" ] || { echo "no AT-SPI bus address" >&2; exit 4; }
registry=0
for _ in $(seq 30); do
  if timeout 5 dbus-send --bus="$A11Y" --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
    org.freedesktop.DBus.Peer.Ping >>"$WORK/a11y-bus.log" 2>&1; then
    registry=1
    break
  fi
  sleep 1
done
[ $registry = 1 ] || { echo "the AT-SPI registry did not start" >&2; exit 4; }

# Three users, as a teacher's list might start.
mkuser() {
  mkdir -p "$WORK/docs/ActiveUsers/$1"
  printf '%s\n%s\n%s\n' "$2" "$3" "$4" >"$WORK/docs/ActiveUsers/$1/user.txt"
}
mkdir -p "$WORK/docs/ActiveUsers" "$WORK/docs/ArchivedUsers"
mkuser 3F2504E0-4F89-41D3-9A0C-0305E82C3301 Anna Berg "Anna B."
mkuser 3F2504E0-4F89-41D3-9A0C-0305E82C3302 Carlos Diaz ""
mkuser 3F2504E0-4F89-41D3-9A0C-0305E82C3303 Emma Fischer ""

# The sanitizer builds' leak report at exit is not this test's business.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
# shellcheck disable=SC2086 # the options are words
"$APP" $APP_ARGS --documents "$WORK/docs" --settings "$WORK/settings.ini" --quit-after 200 \
  >"$WORK/app.log" 2>&1 &
APP_PID=$!
PIDS+=($APP_PID)
timeout 150 /usr/bin/python3 "$CHECKS" "$APP_PID"
EOSESSION

# A home and runtime folder of this run's own, given to the session bus and so to the AT-SPI bus it
# starts, which puts its socket there: runs side by side (CI runs suites in parallel) must not share
# it.
mkdir -p "$WORK/home" "$WORK/run" "$WORK/cache" "$WORK/config"
chmod 700 "$WORK/run"
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"

timeout --kill-after=10 200 dbus-run-session -- bash "$WORK/session.sh" "$WORK" "$APP" "$CHECKS" "$APP_ARGS"
rc=$?
if [ $rc -ne 0 ]; then
  keep_on_failure
  for f in "$WORK"/app.log; do [ -f "$f" ] && { echo "--- $f (last lines)"; tail -20 "$f"; }; done
else
  rm -rf "$WORK"
fi
exit $rc
