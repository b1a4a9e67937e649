# The cases run inside the guest, sourced by guest-run.sh. Each case_NAME runs in a subshell
# with errexit, so a failed check (check, or any command) fails the case; its output is the
# case's log on the host. The panel runs offscreen without --simulate on the real hidraw node,
# pavona-vm-device runs the firmware model behind the USB gadget (or uhid), and pavona-ctl drives
# the panel as scripts do.

bin="$PAVONA_BUILD_DIR/bin"
work=/tmp/vm-case
# An ordinary user for the panel where access rights matter; it exists in the guest only.
user_id=4242
seat_group=4243

# The notice that announces the panel, and what follows it in a connect: the effect volume table
# of the first preset and the request for the settings, each exchange closed with a zero report.
notice=00006e00000c4500020104000000008a
zero=00000000000000000000000000000000
connect_reports=("$notice" "$zero" 00007d00000c45c869accecd8a67ba5f "$zero" 00004100000c450100000000000000bd "$zero")
no_device_line="No device: plug in the sound card"

# The order the cases run in: those on root's shared panel first, the presets' case last of them
# (it changes the active preset), then the case with a panel of its own.
vm_cases=(gadget_connect_bytes gadget_hotplug gadget_second_interface uhid_connect_bytes gadget_controls permissions)

vm_case_setup() {
  case_started=${EPOCHREALTIME/./}
  rm -rf "$work"
  mkdir -p "$work"
  chmod 0755 "$work"
  mkfifo "$work/sleep"
  exec 9<>"$work/sleep"
  device_pid=""
  panel_pid=""
  panel_uid=0
  panel_dir="$work/panel"
  panel_prefix
}

vm_case_teardown() {
  local status=$? node
  if [[ $status -ne 0 ]]; then
    echo "---- hidraw nodes"
    for node in /dev/hidraw*; do
      [[ -e "$node" ]] || { echo "none"; break; }
      ls -l "$node"
      udevadm info -q property -n "$node" | grep -E '^(ID_VENDOR_ID|ID_MODEL_ID|HID_ID|TAGS|CURRENT_TAGS)=' || true
    done
  fi
  # A case's own panel ends with it; the shared one too when the case failed, so that the next
  # case meets a fresh one.
  if [[ -n "$panel_pid" && ( "$panel_dir" != "$shared_panel_dir" || $status -ne 0 ) ]]; then
    kill "$panel_pid" 2>/dev/null || true
    while kill -0 "$panel_pid" 2>/dev/null; do pause; done
    rm -f "$shared_panel_dir/pid"
  fi
  if [[ -n "$device_pid" ]]; then
    printf 'quit\n' >&7
    for _ in $(seq 1 50); do kill -0 "$device_pid" 2>/dev/null || break; pause; done
    kill "$device_pid" 2>/dev/null || true
    wait "$device_pid" 2>/dev/null || true
    wait_until 100 hidraw_nodes_are 0 || echo "note: a hidraw node outlived the device program"
    if [[ "$panel_dir" == "$shared_panel_dir" && $status -eq 0 ]]; then
      wait_until 300 disconnected || echo "note: the shared panel did not notice the device's end"
    fi
  fi
  if [[ $status -ne 0 ]]; then
    echo "---- panel log"; cat "$panel_dir/panel.log" 2>/dev/null || true
    if [[ "$panel_dir" != "$shared_panel_dir" && -f "$shared_panel_dir/panel.log" ]]; then
      echo "---- the shared panel's log"; cat "$shared_panel_dir/panel.log"
    fi
    echo "---- device control (> sent, then the answers)"; cat "$work/device.out" 2>/dev/null || true
    echo "---- device errors"; cat "$work/device.err" 2>/dev/null || true
  fi
  # Every case starts from a guest without our rules.
  rm -f /etc/udev/rules.d/70-pavona.rules /etc/udev/rules.d/73-vm-seat.rules
  udevadm control --reload-rules 2>/dev/null || true
}

check() {
  # check DESCRIPTION COMMAND...: fails the case with DESCRIPTION when COMMAND fails.
  local what="$1"
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    return 1
  fi
  echo "ok: $what ($(since_start))"
}

# Time since the case began, for the log: where a slow guest spends its time.
since_start() { printf '%d ms' $(((${EPOCHREALTIME/./} - case_started) / 1000)); }

wait_until() {
  # wait_until TRIES COMMAND...: true as soon as COMMAND succeeds, false after TRIES tries a tenth
  # of a second apart (a bound for a slow guest, not a measure).
  local tries="$1"
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    pause
  done
  return 1
}

# --- the device -----------------------------------------------------------------------------
# Every program started here is read from the host over 9p and runs under an emulated CPU, so
# the helpers keep to shell builtins where they can: the FIFOs stay open on fds 7 (control lines
# in), 8 (answers out) and 9 (never written: a sleep without a process).

pause() { read -r -t "${1:-0.1}" -u 9 || true; }

device_start() {
  mkfifo "$work/device.ctl" "$work/device.ans"
  exec 7<>"$work/device.ctl" 8<>"$work/device.ans"
  "$bin/pavona-vm-device" "$@" --control "$work/device.ctl" >"$work/device.ans" 2>"$work/device.err" &
  device_pid=$!
  check "the device program answers" device_cmd state
}

device_cmd() {
  # Sends one control line and leaves the answer (without its closing "ok") in $answer, also
  # kept in device.out for the log; false on an error or no answer within 10 s.
  local line
  answer=""
  printf '%s\n' "$*" >&7
  printf '> %s\n' "$*" >>"$work/device.out"
  while read -r -t 10 -u 8 line; do
    printf '%s\n' "$line" >>"$work/device.out"
    case "$line" in
      ok) return 0 ;;
      error:*) answer+="$line"; return 1 ;;
      *) answer+="${answer:+$'\n'}$line" ;;
    esac
  done
  echo "the device did not answer \"$*\""
  return 1
}

device_log() { device_cmd log && printf '%s\n' "$answer"; }
device_state() { device_cmd state && json_value "$answer" "$1"; }

hidraw_nodes_are() {
  local nodes=(/dev/hidraw*)
  [[ -e "${nodes[0]}" ]] || nodes=()
  [[ ${#nodes[@]} -eq "$1" ]]
}

# The value of "KEY" in a flat JSON object (a string's text, or a number or true/false). Enough
# for the device's and the panel's answers, whose strings hold no quotes.
json_value() {
  local re="\"$2\":(\"([^\"]*)\"|([^,}\"]*))"
  [[ $1 =~ $re ]] || return 1
  if [[ ${BASH_REMATCH[1]} == \"* ]]; then printf '%s' "${BASH_REMATCH[2]}"; else printf '%s' "${BASH_REMATCH[3]}"; fi
}

# The node of the vendor interface: its report descriptor opens with usage page 0xFF00.
vendor_node() {
  local n
  for n in /sys/class/hidraw/hidraw*; do
    if [[ "$(head -c 3 "$n/device/report_descriptor" | od -An -tx1 | tr -d ' \n')" == 0600ff ]]; then
      echo "/dev/$(basename "$n")"
      return 0
    fi
  done
  return 1
}

# --- the panel ------------------------------------------------------------------------------

# The panel's command prefix: a clean environment in $panel_dir, and the user's ids for an
# ordinary user. Both tools exec what follows, so a background panel's pid is the panel's own.
panel_prefix() {
  as_user=()
  if [[ "$panel_uid" -ne 0 ]]; then
    as_user=(setpriv --reuid="$panel_uid" --regid="$panel_uid" --groups="$seat_group" --)
  fi
  as_user+=(env -i PATH="$PATH" HOME="$panel_dir/home" XDG_RUNTIME_DIR="$panel_dir/runtime"
    XDG_CONFIG_HOME="$panel_dir/home/.config" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="pavona.*.info=true"
    LANG=C.UTF-8)
}

# A second preset to apply; the table is the first preset's, so a connect sends the same bytes
# whichever of the two is active.
seed_presets() {
  printf '[setting]\nsettingToVoice=00008080adbd2dfd\nsettingToXiaoguo=C869ACCECD8A67BA\n' \
    >"$panel_dir/home/.config/pavona/UserConfig_2.ini"
}

panel_start() {
  # panel_start [UID]: a panel of the case's own, as root or as an ordinary user, hidden, on the
  # real device.
  panel_uid="${1:-0}"
  mkdir -p "$panel_dir/home/.config/pavona" "$panel_dir/runtime"
  chmod 0700 "$panel_dir/runtime" "$panel_dir/home"
  seed_presets
  chown -R "$panel_uid:$panel_uid" "$panel_dir"
  panel_prefix
  "${as_user[@]}" "$bin/pavona" --hidden >"$panel_dir/panel.log" 2>&1 7>&- 8>&- 9>&- &
  panel_pid=$!
  echo "$panel_pid" >"$panel_dir/pid"
  check "the panel answers on its control socket" wait_until 600 ctl status
}

# Starting the panel is the slowest step in the guest (seconds under an emulated CPU), so the
# cases that need root's panel share one that follows their devices coming and going, as it
# would on a desk. It is started by the first case that needs it.
shared_panel_dir=/tmp/vm-shared-panel
shared_panel() {
  panel_dir="$shared_panel_dir"
  panel_uid=0
  panel_prefix
  if [[ -f "$panel_dir/pid" ]] && kill -0 "$(<"$panel_dir/pid")" 2>/dev/null; then
    panel_pid="$(<"$panel_dir/pid")"
    return 0
  fi
  panel_start
}

ctl() { "${as_user[@]}" "$bin/pavona-ctl" "$@"; }
# The panel's state, fetched once into $snapshot; then read with snapshot_value / control_value.
take_snapshot() { snapshot="$(ctl --json panel)"; }
snapshot_value() { json_value "$snapshot" "$1"; }
control_value() {
  # control_value CONTROL FIELD
  local re="\"$1\":\{([^}]*)\}"
  [[ $snapshot =~ $re ]] || return 1
  json_value "{${BASH_REMATCH[1]}}" "$2"
}
connected() { take_snapshot && [[ "$(snapshot_value connected)" == true ]]; }
disconnected() { take_snapshot && [[ "$(snapshot_value connected)" == false ]]; }
status_line_is() { take_snapshot && [[ "$(snapshot_value statusLine)" == "$1" ]]; }
log_has_lines() { device_cmd log && [[ "$(grep -c . <<<"$answer")" -ge "$1" ]]; }

expect_equal() {
  # expect_equal DESCRIPTION EXPECTED ACTUAL
  if [[ "$2" != "$3" ]]; then
    printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    return 1
  fi
  echo "ok: $1 ($(since_start))"
}

expect_log() {
  # expect_log DESCRIPTION REPORT...: the device received exactly these output reports.
  local what="$1"
  shift
  local expected actual
  expected="$(printf '%s\n' "$@")"
  wait_until 100 log_has_lines "$#" || true
  device_cmd log
  actual="$answer"
  if [[ "$expected" != "$actual" ]]; then
    printf 'FAILED: %s\n-- expected\n%s\n-- received\n%s\n' "$what" "$expected" "$actual"
    return 1
  fi
  echo "ok: $what"
}

connect_panel_to() {
  # The device given by the arguments, the panel on it, connected.
  device_start "$@"
  check "a hidraw node appears" wait_until 100 test -e /dev/hidraw0
  shared_panel
  check "the panel connects" wait_until 300 connected
}

no_fallback() {
  if grep -E 'no udev daemon runs|instead of udev|following hidraw nodes|is not followed' "$panel_dir/panel.log"; then
    echo "FAILED: the panel fell back from the udev monitor"
    return 1
  fi
  echo "ok: the panel follows the device through the udev monitor"
}

# A second panel on the device would take the answers meant for the one under test: hidraw
# hands every input report to each open node.
stop_shared_panel() {
  local pid
  [[ -f "$shared_panel_dir/pid" ]] || return 0
  pid="$(<"$shared_panel_dir/pid")"
  kill "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do pause; done
  rm -f "$shared_panel_dir/pid"
}

# --- the cases ------------------------------------------------------------------------------

# The connect as the device side received it over the USB gadget, byte for byte.
case_gadget_connect_bytes() {
  connect_panel_to --gadget
  expect_log "the connect's output reports" "${connect_reports[@]}"
  expect_equal "the device heard the connect notice" 4 "$(device_state lastHostNotice)"
  expect_equal "the device's settings after the connect" 00008080adbd28fd "$(device_state block)"
  expect_equal "the device's effect table after the connect" c869accecd8a67ba "$(device_state table)"
  take_snapshot
  expect_equal "the panel shows the device's monitor volume" 13 "$(control_value monitor-volume value)"
}

# A step, a mute and a preset, from the control socket to the device's state.
case_gadget_controls() {
  connect_panel_to --gadget
  wait_until 100 log_has_lines 6 || true
  device_cmd log-clear

  check "a step up of the monitor volume is acknowledged" ctl step monitor-volume up
  expect_log "the step's reports: the settings, then register 0xC0" \
    00006000000c450000c080aebd28fdcf "$zero" 00006e00000c450004c00e00000000bf "$zero"
  expect_equal "the device's settings after the step" 0000c080aebd28fd "$(device_state block)"
  take_snapshot
  expect_equal "the panel's monitor volume after the step" 14 "$(control_value monitor-volume value)"
  device_cmd log-clear

  check "muting the microphone is acknowledged" ctl mute mic on
  expect_log "the mute's reports" 00006000000c450000c000aebd28fd4f "$zero"
  expect_equal "the device's settings after the mute" 0000c000aebd28fd "$(device_state block)"
  take_snapshot
  expect_equal "the panel shows the microphone muted" true "$(control_value mic-mute checked)"
  device_cmd log-clear

  check "preset 2 is applied" ctl preset 2
  expect_log "the preset's reports: its effect table, then its settings" \
    00007d00000c45c869accecd8a67ba5f "$zero" 00006000000c4500008080adbd28fd10 "$zero"
  expect_equal "the device's settings after the preset" 00008080adbd28fd "$(device_state block)"
  take_snapshot
  expect_equal "the panel's monitor volume after the preset" 13 "$(control_value monitor-volume value)"
  expect_equal "the panel shows the microphone on after the preset" false "$(control_value mic-mute checked)"
}

# Unplugging and plugging in the gadget, followed through udev's own monitor.
case_gadget_hotplug() {
  connect_panel_to --gadget
  wait_until 100 log_has_lines 6 || true
  device_cmd log-clear
  check "the device unplugs" device_cmd unplug
  check "the hidraw node goes away" wait_until 100 test ! -e /dev/hidraw0
  check "the panel notices the unplug" wait_until 100 disconnected
  expect_equal "the status line without the device" "$no_device_line" "$(snapshot_value statusLine)"
  check "the device plugs in again" device_cmd plug
  check "the panel connects again" wait_until 300 connected
  expect_log "a full connect after the replug" "${connect_reports[@]}"
  no_fallback
}

# A device whose first interface is a keyboard: the panel takes the vendor interface.
case_gadget_second_interface() {
  device_start --gadget --second-interface
  check "two hidraw nodes appear" wait_until 100 hidraw_nodes_are 2
  local node
  node="$(vendor_node)"
  check "the vendor interface has a node" test -n "$node"
  local iface
  iface="$(cat "/sys/class/hidraw/$(basename "$node")/device/../bInterfaceNumber")"
  expect_equal "the vendor interface is the second one" 01 "$iface"
  shared_panel
  check "the panel connects" wait_until 300 connected
  expect_log "the connect went to the vendor interface" "${connect_reports[@]}"
}

# The same device over uhid: the device side drops the report number the kernel hands it.
case_uhid_connect_bytes() {
  connect_panel_to --uhid
  expect_log "the connect's output reports over uhid" "${connect_reports[@]}"
}

# Access rights: a root-only node, then the project's rule. The rule tags the node "uaccess",
# which gives the user at the seat access through logind's session ACLs. The guest has no logind
# and no seat, so a stand-in rule keyed on that tag hands the node to a group of the panel's user;
# what is tested is the project's rule: that it matches the device and sets the tag.
case_permissions() {
  stop_shared_panel
  getent passwd pvuser >/dev/null || echo "pvuser:x:$user_id:$user_id::$work/panel/home:/bin/sh" >>/etc/passwd
  getent group pvseat >/dev/null || echo "pvseat:x:$seat_group:" >>/etc/group
  device_start --gadget
  check "a hidraw node appears" wait_until 100 test -e /dev/hidraw0
  expect_equal "the node is root's alone without the rule" "crw------- 0:0" "$(stat -c '%A %u:%g' /dev/hidraw0)"
  check "the node carries no uaccess tag without the rule" \
    bash -c '! udevadm info -q property -n /dev/hidraw0 | grep -q "^TAGS=.*:uaccess:"'
  panel_start "$user_id"
  local line="The device is attached, but /dev/hidraw0 cannot be opened: install the udev rule 70-pavona.rules, then plug the device in again"
  check "the panel says the node cannot be opened" wait_until 300 status_line_is "$line"
  expect_equal "the status line names the node and the rule" "$line" "$(snapshot_value statusLine)"
  expect_equal "the panel is not connected" false "$(snapshot_value connected)"

  cp "$PAVONA_SOURCE_DIR/packaging/70-pavona.rules" /etc/udev/rules.d/70-pavona.rules
  echo 'SUBSYSTEM=="hidraw", TAG=="uaccess", GROUP="pvseat", MODE="0660"' >/etc/udev/rules.d/73-vm-seat.rules
  udevadm control --reload-rules
  check "the device unplugs" device_cmd unplug
  check "the hidraw node goes away" wait_until 100 test ! -e /dev/hidraw0
  check "the device plugs in again" device_cmd plug
  check "the node comes back" wait_until 100 test -e /dev/hidraw0
  udevadm settle --timeout=10
  check "the rule tags the node uaccess" bash -c 'udevadm info -q property -n /dev/hidraw0 | grep -q "^TAGS=.*:uaccess:"'
  check "the panel connects as the ordinary user" wait_until 300 connected
  expect_log "the ordinary user's panel drives the device" "${connect_reports[@]}"
}
