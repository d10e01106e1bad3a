#!/bin/sh
# Runs a test program with its output in a file, printed when it ends. Wine
# may start its system processes (services.exe and the services it starts)
# from the program; they outlive it and keep every descriptor they inherited,
# so a pipe to ctest would stay open until the wine server stops.
log=$(mktemp) || exit 1
"$@" >"$log" 2>&1 </dev/null
status=$?
cat "$log"
rm -f "$log"
exit $status
