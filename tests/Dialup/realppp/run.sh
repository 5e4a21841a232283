#!/usr/bin/env bash
# The real-pppd test: two network namespaces joined by a socat pty pair; in one a pppd plays
# the network (answers the chat script, gives 10.77.0.2), in the other the test's manager runs
# the real pppd with the installed peers file and pings across. Needs root and /dev/ppp.
#   sudo tests/Dialup/realppp/run.sh [build dir, default build/release]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build/release}
[ -e /dev/ppp ] || { echo "no /dev/ppp: the kernel has no PPP support here" >&2; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "run as root" >&2; exit 77; }

install -D -m 0644 "$root/resources/ppp/peers/quorvel-dialer" /etc/ppp/peers/quorvel-dialer
install -D -m 0644 "$root/resources/ppp/chat/quorvel-dialer" /etc/ppp/chat/quorvel-dialer

dir=$(mktemp -d)
cleanup() {
  kill "${peer:-}" "${socat:-}" 2>/dev/null || true
  ip netns del qdial-net 2>/dev/null || true
  ip netns del qdial-app 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
ip netns add qdial-net
ip netns add qdial-app
ip -n qdial-app link set lo up

socat pty,raw,echo=0,link="$dir/app" pty,raw,echo=0,link="$dir/net" &
socat=$!
for _ in $(seq 50); do [ -e "$dir/net" ] && [ -e "$dir/app" ] && break; sleep 0.1; done

# The network's side answers the dial script as a modem would, then speaks PPP.
ip netns exec qdial-net pppd "$dir/net" 115200 nodetach noauth local nocrtscts nolock \
  10.77.0.1:10.77.0.2 \
  connect "/usr/sbin/chat -v AT OK ATE0 OK CGDCONT OK ATD CONNECT" &
peer=$!

ip netns exec qdial-app env QDIAL_REAL_PPP_PORT="$dir/app" QDIAL_REAL_PPP_REMOTE=10.77.0.1 \
  "$build/tests/Dialup/test_dialup" --gtest_filter='RealPppdTest.*'
