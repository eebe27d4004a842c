#!/bin/sh
# display_session.sh start|stop FOLDER PREFIX
#
# start: starts a virtual X display (Xvfb) on a display number that no one
# holds (Xvfb picks it and tells it through a descriptor), writes that number
# to FOLDER/display once the server is ready, and prepares a fresh Wine prefix
# at PREFIX for the Wine processes that use it. Without Xvfb it says so,
# writes no FOLDER/display (the tests that need it skip) and prepares the
# prefix all the same.
# stop: removes the prefix (ending every Wine process of it, a message box
# that a failed test left open included) and ends the Xvfb that start began.
set -eu
action=$1
folder=$2
prefix=$3
here=$(dirname "$0")

# The Xvfb that FOLDER/xvfb.pid names, if that process is still an Xvfb (the
# number may have been given to another process since).
stop_xvfb() {
  if [ -f "$folder/xvfb.pid" ]; then
    pid=$(cat "$folder/xvfb.pid")
    if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
      kill "$pid"
    fi
  fi
  rm -f "$folder/display" "$folder/display.partial" "$folder/xvfb.pid"
}

case $action in
start)
  mkdir -p "$folder"
  stop_xvfb  # left by an interrupted run
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is not installed (tools/setup installs it): the notices cannot be shown"
  else
    # Xvfb outlives this script: it must not keep the test runner's output
    # open, or the runner would wait for it.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
      3>"$folder/display.partial" </dev/null >"$folder/xvfb.log" 2>&1 &
    echo $! >"$folder/xvfb.pid"
    # The number is written once the server accepts clients.
    waited=0
    until grep -q '^[0-9][0-9]*$' "$folder/display.partial" 2>/dev/null; do
      if ! kill -0 "$(cat "$folder/xvfb.pid")" 2>/dev/null || [ $waited -ge 600 ]; then
        echo "Xvfb did not start:" >&2
        cat "$folder/xvfb.log" >&2
        exit 1
      fi
      sleep 0.1
      waited=$((waited + 1))
    done
    mv "$folder/display.partial" "$folder/display"
  fi
  if [ -f "$folder/display" ]; then
    "$here/wine_prefix.sh" prepare "$prefix" ":$(cat "$folder/display")"
  else
    "$here/wine_prefix.sh" prepare "$prefix"
  fi
  ;;
stop)
  "$here/wine_prefix.sh" remove "$prefix"
  stop_xvfb
  ;;
*)
  echo "usage: $0 start|stop FOLDER PREFIX" >&2
  exit 2
  ;;
esac
