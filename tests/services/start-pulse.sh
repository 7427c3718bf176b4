# Starts a private PulseAudio daemon for the audio tests: a null sink as the
# system output (the default sink, its monitor is the loop-back), and a second
# null sink whose monitor is remapped into a source with a microphone form
# factor (the default source). Tests feed the microphone by playing into the
# feed sink with paplay, and play "system" audio into the output sink.
#
# Sourced, not run:
#   pids=(); source tests/services/start-pulse.sh
# Exports PULSE_SERVER and the names below, and appends the daemon's pid to
# the caller's `pids` array, which the caller kills at the end. The daemon's
# runtime and state folders live in a temporary folder (under $work when the
# caller keeps one). When pulseaudio or pactl is missing it warns and starts
# nothing, and the audio integration tests skip; under scripts/test
# (VORMA_TEST_REQUIRE_ALL=1), which installs them first, that is a failure.
# Returns non-zero when the daemon did not start.
#   VORMA_TEST_SYSTEM_SINK    the output sink ("vorma_test_output")
#   VORMA_TEST_MIC_FEED_SINK  the sink that feeds the microphone ("vorma_test_mic_feed")
#   VORMA_TEST_MIC_SOURCE     the remapped microphone ("vorma_test_mic")

vorma_start_pulse() {
  local dir pid server
  if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
    if [ "${VORMA_TEST_REQUIRE_ALL:-}" = 1 ]; then
      echo "start-pulse: pulseaudio or pactl not installed" >&2
      return 1
    fi
    echo "start-pulse: pulseaudio or pactl not installed; audio integration tests skip" >&2
    return 0
  fi
  dir="$(mktemp -d "${work:-${TMPDIR:-/tmp}}/pulse.XXXXXX")" || return 1
  mkdir -p "$dir/run" "$dir/home" "$dir/state"
  chmod 700 "$dir/run"
  server="unix:$dir/run/pulse/native"

  # A per-user daemon, also when the tests run as root (never --system). No
  # default script (-n): only the protocol module, then the devices below.
  # Anonymous access because its clients share no cookie with it. Off the
  # session bus: a daemon there claims org.PulseAudio1, which a second one
  # (another test file's) then cannot, and its clients find it by
  # PULSE_SERVER anyway. No shared memory: with many test clients that end
  # mid-stream, the daemon's import of their memory blocks can fail an
  # assertion and abort, and every later audio test finds no server.
  env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
    XDG_STATE_HOME="$dir/state" PULSE_STATE_PATH="$dir/state" \
    pulseaudio --daemonize=yes --exit-idle-time=-1 --disable-shm=yes -n --use-pid-file=yes \
    --log-target=file:"$dir/pulse.log" \
    --load="module-native-protocol-unix auth-anonymous=1" >"$dir/start.log" 2>&1 || {
    echo "start-pulse: pulseaudio failed to start; see $dir/start.log" >&2
    return 1
  }

  local _
  for _ in $(seq 50); do
    PULSE_SERVER="$server" pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! PULSE_SERVER="$server" pactl info >/dev/null 2>&1; then
    echo "start-pulse: the daemon does not answer; see $dir/pulse.log" >&2
    return 1
  fi
  pid="$(cat "$dir/run/pulse/pid" 2>/dev/null)"
  [ -n "$pid" ] && pids+=("$pid")

  export PULSE_SERVER="$server"
  export VORMA_TEST_SYSTEM_SINK=vorma_test_output
  export VORMA_TEST_MIC_FEED_SINK=vorma_test_mic_feed
  export VORMA_TEST_MIC_SOURCE=vorma_test_mic

  pactl load-module module-null-sink sink_name="$VORMA_TEST_SYSTEM_SINK" rate=48000 channels=2 \
    "sink_properties='device.description=\"Test Speakers\" device.form_factor=speaker'" >/dev/null &&
    pactl load-module module-null-sink sink_name="$VORMA_TEST_MIC_FEED_SINK" rate=48000 channels=1 \
      "sink_properties='device.description=\"Test Microphone Feed\"'" >/dev/null &&
    pactl load-module module-remap-source source_name="$VORMA_TEST_MIC_SOURCE" \
      master="$VORMA_TEST_MIC_FEED_SINK.monitor" channels=1 \
      "source_properties='device.description=\"Test Microphone\" device.form_factor=microphone device.bus=usb'" \
      >/dev/null &&
    pactl set-default-sink "$VORMA_TEST_SYSTEM_SINK" &&
    pactl set-default-source "$VORMA_TEST_MIC_SOURCE" || {
    echo "start-pulse: could not create the test devices; see $dir/pulse.log" >&2
    return 1
  }
  return 0
}

# The source's status is the start's, for a caller that cannot go on without it.
vorma_start_pulse
vorma_pulse_status=$?
unset -f vorma_start_pulse
return "$vorma_pulse_status"
