#!/usr/bin/env bash
# Runs a command on an X server of its own, inside a private session bus, as the AT-SPI and
# screen-reader tests need it; the command's status is this script's.
#
# Usage: private-x-session.sh [--window-manager] [--atspi] WORK -- COMMAND [ARGS...]
#   --window-manager  start openbox too, and start it again if it dies
#   --atspi           have the session's AT-SPI bus and registry up before the command starts
#   WORK              a folder of this run's own, for the logs (kept by the caller)
#
# Other X servers on the machine (other test runs, a desktop) share display numbers and
# sockets. Where the system allows it, the whole session runs in network and mount namespaces of its
# own, with a private /tmp/.X11-unix: no other server's socket is visible there, abstract or not, so
# the display found is ours. Elsewhere the display is probed before anything starts on it. Either way
# a failure says which display was tried and shows the server's log.
#
# Exit status: the command's; 4 when the session could not be set up; 77 when a tool is missing.
set -u

wm=0
atspi=0
while [ $# -gt 0 ]; do
  case "$1" in
  --window-manager) wm=1; shift ;;
  --atspi) atspi=1; shift ;;
  *) break ;;
  esac
done
[ $# -ge 3 ] && [ "$2" = "--" ] || { echo "usage: $0 [--window-manager] [--atspi] WORK -- COMMAND..." >&2; exit 2; }
WORK=$(readlink -f "$1")
shift 2

tools=(Xvfb dbus-run-session dbus-send xdotool pgrep timeout)
[ $wm = 1 ] && tools+=(openbox)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "SKIP: missing $tool (scripts/setup installs it)"; exit 77; }
done
if [ $atspi = 1 ] && [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
  echo "SKIP: missing at-spi2-core (scripts/setup installs it)"
  exit 77
fi

# Stage 1: into namespaces of our own, when the system lets us (KLT_X_NO_NAMESPACES=1 forbids it,
# to exercise the other path).
if [ -z "${KLT_X_STAGE:-}" ]; then
  flags=(--net --mount --propagation private)
  [ "$(id -u)" -ne 0 ] && flags+=(--map-root-user)
  mode=probe
  if [ "${KLT_X_NO_NAMESPACES:-0}" != 1 ] && command -v unshare >/dev/null &&
    unshare "${flags[@]}" true 2>"$WORK/unshare.log"; then
    mode=private
  fi
  args=()
  [ $wm = 1 ] && args+=(--window-manager)
  [ $atspi = 1 ] && args+=(--atspi)
  if [ $mode = private ]; then
    KLT_X_STAGE=namespaced exec unshare "${flags[@]}" -- bash "$0" "${args[@]}" "$WORK" -- "$@"
  fi
  echo "no private namespaces here ($(head -1 "$WORK/unshare.log" 2>/dev/null)): probing the display" \
    >>"$WORK/session.log"
  KLT_X_STAGE=probed exec bash "$0" "${args[@]}" "$WORK" -- "$@"
fi

# Stage 2: a private socket folder, then a session bus around the rest.
if [ "$KLT_X_STAGE" = namespaced ] || [ "$KLT_X_STAGE" = probed ]; then
  KLT_X_PRIVATE=0
  if [ "$KLT_X_STAGE" = namespaced ]; then
    [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
    # Some containers grant the namespaces but not the mount: the display is probed then.
    if mount -t tmpfs -o mode=1777,size=1m tmpfs /tmp/.X11-unix 2>>"$WORK/session.log"; then
      KLT_X_PRIVATE=1
    else
      echo "no private /tmp/.X11-unix: probing the display" >>"$WORK/session.log"
    fi
    ip link set lo up 2>/dev/null || true
  fi
  args=()
  [ $wm = 1 ] && args+=(--window-manager)
  [ $atspi = 1 ] && args+=(--atspi)
  export KLT_X_PRIVATE
  KLT_X_STAGE=session exec dbus-run-session -- bash "$0" "${args[@]}" "$WORK" -- "$@"
fi

# Stage 3, inside the session bus: the X server, the window manager, the AT-SPI bus, the command.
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
unset WAYLAND_DISPLAY XAUTHORITY
export XDG_SESSION_TYPE=x11 GSETTINGS_BACKEND=memory

give_up() {
  echo "$1" >&2
  local f
  for f in "$WORK"/session.log "$WORK"/xvfb-*.log "$WORK"/openbox.log; do
    [ -s "$f" ] && { echo "--- $f" >&2; tail -15 "$f" >&2; }
  done
  exit 4
}

# An uncommon size: without namespaces, a display that answers with it is the one we started.
WIDTH=1288
HEIGHT=904
# Xvfb picks a free display itself (-displayfd); a display it reports must then answer with our size,
# and one that does not (another server's, or ours dead at once) is given up and another server
# started, three times at most.
start_x() {
  local attempt numfile number log
  for attempt in 1 2 3; do
    log="$WORK/xvfb-$attempt.log"
    numfile="$WORK/display-$attempt"
    : >"$numfile"
    exec 5>"$numfile"
    # No key auto-repeat: on a loaded machine a slow key script would otherwise repeat a held Alt,
    # and its repeated release opens the menu bar. No reset when the last client leaves: the probe
    # is a client, and a server resetting as the application connects refuses it.
    Xvfb -displayfd 5 -screen 0 "${WIDTH}x${HEIGHT}x24" -nolisten tcp -r -noreset >"$log" 2>&1 &
    XPID=$!
    exec 5>&-
    PIDS+=($XPID)
    for _ in $(seq 150); do
      [ -s "$numfile" ] && break
      kill -0 "$XPID" 2>/dev/null || break
      sleep 0.1
    done
    number=$(head -1 "$numfile" 2>/dev/null)
    if [ -z "$number" ]; then
      echo "attempt $attempt: Xvfb named no display ($(kill -0 "$XPID" 2>/dev/null && echo "still running after 15 s" || echo "it ended"))" >>"$WORK/session.log"
      stop_pid "$XPID"
      continue
    fi
    export DISPLAY=":$number"
    local answered=0 size
    for _ in $(seq 100); do
      kill -0 "$XPID" 2>/dev/null || break
      size=$(timeout 5 xdotool getdisplaygeometry 2>/dev/null)
      [ -n "$size" ] && { answered=1; break; }
      sleep 0.1
    done
    if [ $answered = 1 ] && [ "$size" = "$WIDTH $HEIGHT" ] && kill -0 "$XPID" 2>/dev/null; then
      echo "display $DISPLAY (private sockets: $KLT_X_PRIVATE), attempt $attempt" >>"$WORK/session.log"
      return 0
    fi
    echo "attempt $attempt: display $DISPLAY $([ $answered = 1 ] && echo "answered with size '$size', not ours" || echo "did not answer in 10 s")$(kill -0 "$XPID" 2>/dev/null || echo ", Xvfb ended")" >>"$WORK/session.log"
    stop_pid "$XPID"
  done
  give_up "no X server of our own after 3 attempts (last display tried: ${DISPLAY:-none})"
}

# openbox under a keeper that starts it again if it dies (a few times), with every end logged.
start_wm() {
  (
    p=
    trap '[ -n "$p" ] && kill "$p" 2>/dev/null; exit 0' TERM INT
    for run in 1 2 3 4 5; do
      openbox --sm-disable >>"$WORK/openbox.log" 2>&1 &
      p=$!
      wait "$p"
      echo "openbox (run $run) ended with status $? on $DISPLAY" >>"$WORK/session.log"
      sleep 0.3
    done
  ) &
  PIDS+=($!)
  # A window mapped before the window manager runs is never given the keyboard: wait for its
  # desktop hints, which it sets once it manages the screen.
  for _ in $(seq 200); do
    timeout 5 xdotool get_num_desktops >/dev/null 2>&1 && return 0
    kill -0 "$XPID" 2>/dev/null || give_up "the X server on $DISPLAY ended while openbox started"
    sleep 0.1
  done
  give_up "openbox did not manage $DISPLAY within 20 s"
}

start_atspi() {
  # Accessibility on, on the a11y bus the session bus starts.
  timeout 20 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true \
    >"$WORK/a11y-bus.log" 2>&1 || give_up "the AT-SPI bus did not start ($(tail -1 "$WORK/a11y-bus.log"))"
  # The registry, started on demand on the AT-SPI bus, is up before anyone asks it for the desktop:
  # a registry and a client starting at the same moment can wait on each other until D-Bus gives up.
  local a11y
  a11y=$(timeout 20 dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>>"$WORK/a11y-bus.log" | tr -d ' ')
  [ -n "$a11y" ] || give_up "no AT-SPI bus address"
  for _ in $(seq 30); do
    timeout 5 dbus-send --bus="$a11y" --print-reply --dest=org.a11y.atspi.Registry \
      /org/a11y/atspi/accessible/root org.freedesktop.DBus.Peer.Ping >>"$WORK/a11y-bus.log" 2>&1 && return 0
    sleep 1
  done
  give_up "the AT-SPI registry did not answer in 30 s"
}

start_x
[ $wm = 1 ] && start_wm
[ $atspi = 1 ] && start_atspi
"$@"
