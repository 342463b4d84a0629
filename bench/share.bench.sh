#!/usr/bin/env bash
# LAN share download throughput on loopback: curl fetches a 50 MB file a few times.
set -euo pipefail
root=${PLUMO_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
build=$(dirname "${PLUMO_BIN:-$root/build/plumo}")
megabytes=${SHARE_BENCH_MB:-50}
cmake --build "$build" --target share_bench -j2 >/dev/null

coproc SERVER { exec "$build/host/share_bench" "$megabytes"; }
server_pid=$SERVER_PID
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
read -r address <&"${SERVER[0]}"
# Only ever loopback: the server listens everywhere, the bench talks to itself.
url="http://127.0.0.1:$(sed -E 's|^http://[^:]+:([0-9]+)/.*|\1|' <<<"$address")/$(sed -E 's|.*/([0-9a-f]{32})/$|\1|' <<<"$address")/0/bench.bin"

rates=()
for run in 1 2 3 4 5 6 7; do
  read -r bytes seconds < <(curl -s --noproxy '*' -o /dev/null -w '%{size_download} %{time_total}\n' "$url")
  rate=$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { printf "%.0f", b / 1048576 / s }')
  echo "share download run $run: $((bytes >> 20)) MiB in ${seconds} s = ${rate} MB/s"
  rates+=("$rate")
done
sorted=($(printf '%s\n' "${rates[@]}" | sort -n))
echo "share download median: ${sorted[3]} MB/s (best ${sorted[6]} MB/s)"

exec {SERVER[1]}>&-
wait "$server_pid"
trap - EXIT
