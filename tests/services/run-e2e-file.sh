#!/usr/bin/env bash
# Runs one end-to-end test file with an X server, a D-Bus session with its
# keyring and a PulseAudio daemon of its own, so that files can run side by
# side: a test's key presses, windows, stored secrets, microphone feed and
# system audio reach no other file's program. (A shared keyring let one file's
# sign-out remove entries another file had just counted.)
#
#   tests/services/run-e2e-file.sh FILE LOG
# Writes the file's TAP report to LOG and exits with node's status.
set -uo pipefail
file="$1" log="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/tests/services/start-xvfb.sh" || exit 1

source "$root/tests/services/start-keyring.sh" || exit 1

# A daemon that fails to start would make the audio tests skip unnoticed.
source "$root/tests/services/start-pulse.sh" || exit 1

# A file that hangs ends at E2E_FILE_TIMEOUT seconds (default 900, many times
# the longest file's run) with its report so far.
cd "$root" && timeout -k 10 "${E2E_FILE_TIMEOUT:-900}" \
  node --test --test-reporter=tap "$file" >"$log" 2>&1
status=$?
if [ "$status" -eq 124 ]; then
  echo "run-e2e-file: $file did not end within ${E2E_FILE_TIMEOUT:-900} s" >>"$log"
fi
exit "$status"
