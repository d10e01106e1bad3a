#!/bin/sh
# Runs a test program next to a private avahi-daemon:
#   avahi_netns.sh TEST-PROGRAM [ARGUMENTS...]
# A network and mount namespace of its own (private propagation) gets a tmpfs
# on /run, a veth pair with 10.77.0.1/24 and 10.77.0.2/24 (traffic never
# leaves the namespace), a system message bus and an avahi-daemon that uses
# IPv4 on the first veth end only. Both daemons are stopped by the pids they
# wrote. Exits 77 (skipped) where namespaces or the daemons are not available.
if ! unshare -n -m --propagation private true 2>/dev/null; then
  echo "skipped: this machine cannot make network and mount namespaces"
  exit 77
fi
for tool in dbus-daemon avahi-daemon ip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

exec unshare -n -m --propagation private sh -c '
  set -e
  mount -t tmpfs -o mode=755 korvi-run /run
  mkdir -p /run/dbus /run/avahi-daemon
  ip link set lo up
  ip link add korvi-veth0 type veth peer name korvi-veth1
  ip addr add 10.77.0.1/24 dev korvi-veth0
  ip addr add 10.77.0.2/24 dev korvi-veth1
  ip link set korvi-veth0 up
  ip link set korvi-veth1 up

  work=$(mktemp -d)
  cat >"$work/avahi-daemon.conf" <<CONF
[server]
host-name=korvi-test
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=korvi-veth0
enable-dbus=yes
ratelimit-interval-usec=0
ratelimit-burst=0
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes
[reflector]
enable-reflector=no
CONF

  stop_daemons() {
    [ -f /run/avahi-daemon/pid ] && kill "$(cat /run/avahi-daemon/pid)" 2>/dev/null || true
    [ -f /run/dbus/pid ] && kill "$(cat /run/dbus/pid)" 2>/dev/null || true
  }
  trap stop_daemons EXIT

  dbus-daemon --system --fork
  avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$work/avahi-daemon.conf" -D

  export KORVI_AVAHI_CONFIG="$work/avahi-daemon.conf"
  export KORVI_AVAHI_PID_FILE=/run/avahi-daemon/pid
  export KORVI_VETH_ADDRESS=10.77.0.1
  cd "$work"
  set +e
  "$0" "$@"
  status=$?
  stop_daemons
  trap - EXIT
  cd / && rm -rf "$work"
  exit $status' "$@"
