# Starts a private D-Bus session bus with gnome-keyring's Secret Service on it,
# its login collection created and unlocked, for the credential-store tests.
#
# Sourced, not run:
#   pids=(); source tests/services/start-keyring.sh
# Exports DBUS_SESSION_BUS_ADDRESS and appends the pids of both daemons to the
# caller's `pids` array, which the caller kills at the end. The keyring's files
# live in a temporary folder (under $work when the caller keeps one), never in
# the user's own keyrings. When a daemon is missing it warns and starts nothing,
# and the tests that need the Secret Service skip; under scripts/test
# (VORMA_TEST_REQUIRE_ALL=1), which installs them first, that is a failure.
# Returns non-zero when the keyring did not start.

vorma_start_keyring() {
  local dir bus_out bus_address bus_pid keyring_pid
  if ! command -v dbus-daemon >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
    if [ "${VORMA_TEST_REQUIRE_ALL:-}" = 1 ]; then
      echo "start-keyring: dbus-daemon or gnome-keyring-daemon not installed" >&2
      return 1
    fi
    echo "start-keyring: dbus-daemon or gnome-keyring-daemon not installed; keyring tests skip" >&2
    return 0
  fi
  dir="$(mktemp -d "${work:-${TMPDIR:-/tmp}}/keyring.XXXXXX")" || return 1
  mkdir -p "$dir/run" "$dir/data"
  chmod 700 "$dir/run"

  # --print-address and --print-pid go to stdout, one line each, in that order.
  bus_out="$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)" || {
    echo "start-keyring: dbus-daemon failed to start" >&2
    return 1
  }
  bus_address="$(sed -n 1p <<<"$bus_out")"
  bus_pid="$(sed -n 2p <<<"$bus_out")"
  pids+=("$bus_pid")
  export DBUS_SESSION_BUS_ADDRESS="$bus_address"

  # An empty password line makes the daemon create the login collection, set
  # it as the default one and leave it unlocked, so no prompt ever appears.
  printf '\n' | XDG_RUNTIME_DIR="$dir/run" XDG_DATA_HOME="$dir/data" \
    gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$dir/keyring.log" 2>&1 &
  keyring_pid=$!
  pids+=("$keyring_pid")

  # Wait until the Secret Service answers on the bus (at most about 5 s).
  local _
  for _ in $(seq 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.1
  done
  echo "start-keyring: the Secret Service did not appear on the bus; see $dir/keyring.log" >&2
  return 1
}

# The source's status is the start's, for a caller that cannot go on without it.
vorma_start_keyring
vorma_keyring_status=$?
unset -f vorma_start_keyring
return "$vorma_keyring_status"
