#!/bin/sh
# Runs a test program in a network namespace of its own: the engine service's
# endpoint has one fixed abstract name, and abstract socket names are per
# network namespace, so tests in separate namespaces cannot meet.
exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
