#!/bin/sh
# Runs a command in a network namespace of its own, with its loopback up, and
# in a fresh empty working directory that is removed afterwards.
#
# The engine service's endpoint has one fixed abstract name and abstract
# socket names are per network namespace, so tests in separate namespaces
# cannot meet; the research layer's discovery probes 127.0.0.1:4455 and reads
# "eyetrackers.txt" from the working directory, so a test that starts the
# layer sees neither another test's peers nor a stray address file.
exec unshare -n sh -c '
  ip link set lo up || exit 1
  dir=$(mktemp -d) || exit 1
  cd "$dir" || exit 1
  "$0" "$@"
  status=$?
  cd / && rm -rf "$dir"
  exit $status' "$@"
