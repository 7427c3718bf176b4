# Starts an X server on the first free display for the tests that need one.
#
# Sourced, not run:
#   pids=(); source tests/services/start-xvfb.sh || exit 1
# Exports DISPLAY once the server accepts clients and appends its pid to the
# caller's `pids` array, which the caller kills at the end. Its files live in a
# temporary folder (under $work when the caller keeps one). Returns non-zero,
# with the server's log on standard error, when it did not start.

vorma_start_xvfb() {
  local dir display_number
  dir="$(mktemp -d "${work:-${TMPDIR:-/tmp}}/xvfb.XXXXXX")" || return 1
  mkfifo "$dir/display" || return 1
  # -displayfd: the server takes the first free display and writes its number
  # once it accepts clients; a server that fails closes the pipe unwritten.
  # -noreset: by default the server resets when its last client leaves, and a
  # test connecting during the reset fails.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  pids+=($!)
  if ! read -r -t 30 display_number <"$dir/display" || [ -z "$display_number" ]; then
    echo "start-xvfb: Xvfb did not start; its log:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$display_number"
}

vorma_start_xvfb
vorma_xvfb_status=$?
unset -f vorma_start_xvfb
return "$vorma_xvfb_status"
