#!/usr/bin/env bash
# Runs the planted-leak program (planted_leak.cpp) under the leak checker with
# the given suppressions, and passes only when the report names each block the
# program lost, in its own function, and no other block: suppressions that
# matched the frames the project's code runs under (GLib's main loop for every
# UI task, WebKit's for the work a page causes, if the shell did that work
# there) would hide one, and suppressions too narrow for the libraries' own
# memory would add theirs.
set -uo pipefail
program="$1"
suppressions="$2"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
report="$("$program" 2>&1)"
status=$?
echo "$report"
fail() { echo "check-planted-leak: $1 (exit $status)" >&2; exit 1; }
[ "$status" -ne 0 ] || fail "the leak checker reported nothing"
grep -q "^planted-leak: every hand-off was replayed$" <<<"$report" ||
  fail "the run did not replay WebKit's hand-offs to the shell"
for planter in plant_leak_in_ui_task plant_leak_in_page_load plant_leak_in_page_message; do
  grep -q "in $planter" <<<"$report" || fail "the report does not name $planter's block"
done
# 4242 + 2121 + 1313 bytes.
grep -q "SUMMARY: AddressSanitizer: 7676 byte(s) leaked in 3 allocation(s)" <<<"$report" ||
  fail "the report holds other blocks than the planted ones, or not all of them"
echo "check-planted-leak: the planted leaks, and only they, were reported"
