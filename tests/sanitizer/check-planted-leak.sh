#!/usr/bin/env bash
# Runs the planted-leak program (planted_leak.cpp) under the leak checker with
# the given suppressions, and passes only when the report names the block its
# UI task lost, in the task's own function, and no other block: suppressions
# that matched the GLib frames every UI task runs under would hide it, and
# suppressions too narrow for the libraries' own memory would add theirs.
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
grep -q "in plant_leak_in_ui_task" <<<"$report" ||
  fail "the report does not name the UI task's function"
grep -q "SUMMARY: AddressSanitizer: 4242 byte(s) leaked in 1 allocation(s)" <<<"$report" ||
  fail "the report holds other blocks than the planted one, or not that one"
echo "check-planted-leak: the UI task's leak, and only it, was reported"
