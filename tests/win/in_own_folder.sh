#!/bin/sh
# Runs a command (the wine wrapper and a test program) in a fresh empty
# working folder that is removed afterwards: the research layer reads the
# address file "eyetrackers.txt" from the working folder.
dir=$(mktemp -d) || exit 1
cd "$dir" || exit 1
"$@"
status=$?
cd / && rm -rf "$dir"
exit $status
