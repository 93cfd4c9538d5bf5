#!/bin/bash
# The simulator and desktop-program tests on a loaded machine: two CPU hogs
# and a disk writer run beside them (stress-ng, ended with the tests and
# bounded in time anyway). Real hosts are loaded too; what fails here is a
# fault in the host's waiting or in a test, never a reason to widen a window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qmx-load.XXXXXX")
# In a session of its own, so that the whole group (the parent and its
# workers) can be ended together, whatever state the parent is in.
setsid stress-ng --cpu 2 --hdd 1 --hdd-bytes 256M --temp-path "$scratch" \
  --timeout "${QMX_LOAD_SECONDS:-3600}s" --quiet &
hogs=$!
stop_hogs() {
  kill -TERM -- "-$hogs" 2>/dev/null || true
  sleep 1
  kill -KILL -- "-$hogs" 2>/dev/null || true
  wait "$hogs" 2>/dev/null || true
  rm -rf "$scratch"
}
trap stop_hogs EXIT
export QT_QPA_PLATFORM=offscreen
ctest --preset default -L 'sim|gui' -j "$(nproc)"
