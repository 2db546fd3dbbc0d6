#!/usr/bin/env bash
# Runs kltandem on an X server of its own with a window manager, inside a private session bus whose
# AT-SPI bus and registry are up first (private-x-session.sh), and reads the application from
# outside with pyatspi (atspi_checks.py). Every process started here is ended here, by its id, also
# when a step fails or the time runs out.
#
# Usage: run-atspi-test.sh PATH_TO_kltandem PATH_TO_atspi_checks.py [APPLICATION OPTIONS...]
# (the options default to --simulator)
# Exit status 77: a tool is missing, the test is skipped.
set -u
HERE=$(dirname "$(readlink -f "$0")")
APP=$(readlink -f "$1")
CHECKS=$(readlink -f "$2")
shift 2
APP_ARGS="${*:---simulator}"

PY=/usr/bin/python3 # the system's, which has pyatspi
$PY -c 'import pyatspi' 2>/dev/null || { echo "SKIP: missing python3-pyatspi (scripts/setup installs it)"; exit 77; }

WORK=$(mktemp -d /tmp/klt-atspi.XXXXXX)

cat >"$WORK/app.sh" <<'EOAPP'
#!/usr/bin/env bash
set -u
WORK="$1"; APP="$2"; CHECKS="$3"; APP_ARGS="$4"
# Three users, as a teacher's list might start.
mkuser() {
  mkdir -p "$WORK/docs/ActiveUsers/$1"
  printf '%s\n%s\n%s\n' "$2" "$3" "$4" >"$WORK/docs/ActiveUsers/$1/user.txt"
}
mkdir -p "$WORK/docs/ActiveUsers" "$WORK/docs/ArchivedUsers"
mkuser 3F2504E0-4F89-41D3-9A0C-0305E82C3301 Anna Berg "Anna B."
mkuser 3F2504E0-4F89-41D3-9A0C-0305E82C3302 Carlos Diaz ""
mkuser 3F2504E0-4F89-41D3-9A0C-0305E82C3303 Emma Fischer ""
# Documents a check brings along, in a folder beside it named after it ("NAME-docs").
SEED="${CHECKS%.py}-docs"
[ -d "$SEED" ] && cp -r "$SEED"/. "$WORK/docs"/

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
# The sanitizer builds' leak report at exit is not this test's business.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
# shellcheck disable=SC2086 # the options are words
"$APP" $APP_ARGS --documents "$WORK/docs" --settings "$WORK/settings.ini" --quit-after 200 \
  >"$WORK/app.log" 2>&1 &
APP_PID=$!
timeout 150 /usr/bin/python3 "$CHECKS" "$APP_PID"
rc=$?
kill "$APP_PID" 2>/dev/null
for _ in $(seq 30); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$APP_PID" 2>/dev/null
wait "$APP_PID" 2>/dev/null
exit $rc
EOAPP

# A home and runtime folder of this run's own, given to the session bus and so to the AT-SPI bus it
# starts, which puts its socket there: runs side by side (CI runs suites in parallel) must not share
# it.
mkdir -p "$WORK/home" "$WORK/run" "$WORK/cache" "$WORK/config"
chmod 700 "$WORK/run"
export HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"

timeout --kill-after=10 200 bash "$HERE/private-x-session.sh" --window-manager --atspi "$WORK" -- \
  bash "$WORK/app.sh" "$WORK" "$APP" "$CHECKS" "$APP_ARGS"
rc=$?
if [ $rc -eq 77 ]; then
  rm -rf "$WORK"
elif [ $rc -ne 0 ]; then
  echo "logs kept in $WORK" >&2
  [ -f "$WORK/session.log" ] && { echo "--- $WORK/session.log"; cat "$WORK/session.log"; }
  [ -f "$WORK/app.log" ] && { echo "--- $WORK/app.log (last lines)"; tail -20 "$WORK/app.log"; }
else
  rm -rf "$WORK"
fi
exit $rc
