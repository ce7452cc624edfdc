#!/usr/bin/env bash
# The demo of `make run`: starts the demo cloud (the fake cloud with the demo
# account) on its loopback port, then the program pointed at it with its own
# data and config folders under <build>/demo/, and stops the cloud when the
# program ends. The folder is kept from one run to the next: the cloud's
# state, the library and its settings, so the next run opens the library as
# it was left. --fresh deletes the folder first, saying so.
#
#   scripts/run-demo.sh [--fresh] [BUILD_DIR] [-- ARGUMENTS FOR nivra]
#
# NIVRA_DEMO_DIR names another demo folder than <build>/demo.
set -u

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fresh=""
if [ "${1:-}" = "--fresh" ]; then
    fresh=1
    shift
fi
build="${1:-$root/build}"
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
build="$(cd "$build" 2>/dev/null && pwd)" || { echo "run-demo: no build folder; run 'make build' first" >&2; exit 1; }

cloud_tool="$build/testing/demo_cloud"
nivra=""
for candidate in "$build/bin/nivra" "$build/app/nivra" "$build/launcher/nivra"; do
    if [ -x "$candidate" ]; then nivra="$candidate"; break; fi
done
if [ ! -x "$cloud_tool" ]; then
    echo "run-demo: $cloud_tool is missing (it is built with the tests)" >&2
    exit 1
fi
if [ -z "$nivra" ]; then
    echo "run-demo: the program 'nivra' is not built" >&2
    exit 1
fi

# A running nivra of this user would take the demo's start over (one
# instance per user): its lock, found by the program's own rule.
uid="$(id -u)"
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ]; then
    locks="$XDG_RUNTIME_DIR/nivra-locks"
elif [ -d "/run/user/$uid" ] && [ -O "/run/user/$uid" ]; then
    locks="/run/user/$uid/nivra-locks"
else
    locks="${TMPDIR:-/tmp}/nivra-locks-$uid"
fi
if [ -f "$locks/nivra.lock" ] && ! flock -s -n "$locks/nivra.lock" true 2>/dev/null; then
    echo "run-demo: nivra already runs for this user; close it first" >&2
    exit 1
fi

demo="${NIVRA_DEMO_DIR:-$build/demo}"
if [ -n "$fresh" ] && [ -e "$demo" ]; then
    echo "run-demo: starting afresh: deleting $demo"
    echo "  (the demo library and its pictures in data/, its settings in config/, the demo cloud's state in cloud/)"
    rm -rf "$demo"
fi
mkdir -p "$demo/cloud" "$demo/data" "$demo/config"
# The user's alone, as the program's own data is.
chmod 700 "$demo" "$demo/cloud" "$demo/data" "$demo/config"
# The cloud writes it anew once it serves, maybe on another port.
rm -f "$demo/cloud/cloud.env"

cloud_pid=""
stop_cloud() {
    if [ -n "$cloud_pid" ] && kill -0 "$cloud_pid" 2>/dev/null; then
        kill -TERM "$cloud_pid" 2>/dev/null
        wait "$cloud_pid" 2>/dev/null
    fi
    cloud_pid=""
}
trap stop_cloud EXIT
# Ctrl+C is for the program, which ends in order; this script then stops the
# cloud. (A trapped signal is not passed on as ignored.)
trap ':' INT

# Its own session: Ctrl+C in the terminal must not end the cloud before the
# program has finished with it.
setsid "$cloud_tool" "$demo/cloud" &
cloud_pid=$!

for _ in $(seq 1 100); do
    [ -s "$demo/cloud/cloud.env" ] && break
    if ! kill -0 "$cloud_pid" 2>/dev/null; then
        echo "run-demo: the demo cloud did not start" >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -s "$demo/cloud/cloud.env" ]; then
    echo "run-demo: the demo cloud did not answer in 10 s" >&2
    exit 1
fi

# shellcheck source=scripts/demo-env.sh
. "$root/scripts/demo-env.sh"
demo_environment "$demo"

echo "Program:     $nivra"
echo "Data folder: $NIVRA_DATA_DIR"
echo "Demo folder: $demo (kept: the next run opens your library as you left it)"
echo "Sign in with the e-mail and password above on the first run. Close the window to end the demo."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run-demo: no display (DISPLAY and WAYLAND_DISPLAY are unset); the window needs a desktop session" >&2
fi

"$nivra" "$@"
status=$?
stop_cloud
exit $status
