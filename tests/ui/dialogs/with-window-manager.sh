#!/bin/sh
# Runs a test program on a virtual X display with a window manager (Xvfb and
# openbox), for the tests that need real window stacking. Exits with 77
# (skipped) when the tools are missing.
for tool in xvfb-run openbox xprop xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done
exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    openbox >/dev/null 2>&1 &
    wm=$!
    i=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        i=$((i + 1))
        [ $i -gt 100 ] && { echo "openbox did not start"; kill $wm; exit 1; }
        sleep 0.1
    done
    QT_QPA_PLATFORM=xcb "$@"
    status=$?
    kill $wm
    exit $status
' sh "$@"
