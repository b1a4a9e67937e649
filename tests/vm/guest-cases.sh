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

vm_case_setup() {
  rm -rf "$work"
  mkdir -p "$work"
  chmod 0755 "$work"
  device_pid=""
  panel_pid=""
  panel_uid=0
}

vm_case_teardown() {
  local status=$?
  if [[ -n "$panel_pid" ]]; then
    kill "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
  fi
  if [[ -n "$device_pid" ]]; then
    echo quit >"$work/device.ctl" 2>/dev/null &
    for _ in $(seq 1 50); do kill -0 "$device_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$device_pid" 2>/dev/null || true
    wait "$device_pid" 2>/dev/null || true
    wait_until 100 hidraw_nodes_are 0 || echo "note: a hidraw node outlived the device program"
  fi
  if [[ $status -ne 0 ]]; then
    echo "---- panel log"; cat "$work/panel.log" 2>/dev/null || true
    echo "---- device output"; cat "$work/device.out" "$work/device.err" 2>/dev/null || true
    echo "---- hidraw nodes"; ls -l /dev/hidraw* 2>&1 || true
  fi
  # Every case starts from a guest without our rules and with no node left.
  rm -f /etc/udev/rules.d/70-pavona.rules /etc/udev/rules.d/73-vm-seat.rules
  udevadm control --reload-rules 2>/dev/null || true
  udevadm settle --timeout=5 2>/dev/null || true
}

check() {
  # check DESCRIPTION COMMAND...: fails the case with DESCRIPTION when COMMAND fails.
  local what="$1"
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    return 1
  fi
  echo "ok: $what"
}

wait_until() {
  # wait_until TENTHS COMMAND...: true as soon as COMMAND succeeds, false after TENTHS tries.
  local tries="$1"
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# --- the device -----------------------------------------------------------------------------

device_start() {
  mkfifo "$work/device.ctl"
  : >"$work/device.out"
  "$bin/pavona-vm-device" "$@" --control "$work/device.ctl" >"$work/device.out" 2>"$work/device.err" &
  device_pid=$!
  # The FIFO's reader is the device; a writer before it blocks, so wait until it answers.
  check "the device program answers" device_cmd state >/dev/null
}

device_cmd() {
  # Sends one control line and prints the answer (without its closing "ok"); false on an error.
  local before answer
  before="$(wc -l <"$work/device.out")"
  timeout 10 sh -c 'printf "%s\n" "$1" >"$2"' _ "$*" "$work/device.ctl" || return 1
  for _ in $(seq 1 100); do
    answer="$(tail -n +"$((before + 1))" "$work/device.out")"
    if grep -qE '^(ok|error: .*)$' <<<"$answer"; then
      sed -n '/^\(ok\|error: .*\)$/q;p' <<<"$answer"
      ! grep -q '^error: ' <<<"$answer"
      return
    fi
    sleep 0.1
  done
  echo "the device did not answer \"$*\""
  return 1
}

device_state() { device_cmd state | jq -r "$1"; }

hidraw_nodes_are() { [[ "$(ls /dev/hidraw* 2>/dev/null | wc -l)" -eq "$1" ]]; }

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

# The panel's command prefix: a clean environment, and the user's ids for an ordinary user. Both
# tools exec what follows, so a background panel's pid is the panel's own.
panel_prefix() {
  as_user=()
  if [[ "$panel_uid" -ne 0 ]]; then
    as_user=(setpriv --reuid="$panel_uid" --regid="$panel_uid" --groups="$seat_group" --)
  fi
  as_user+=(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
    XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="pavona.*.info=true"
    LANG=C.UTF-8)
}

panel_start() {
  # panel_start [UID]: the panel as root or as an ordinary user, hidden, on the real device.
  panel_uid="${1:-0}"
  mkdir -p "$work/home/.config/pavona" "$work/runtime"
  chmod 0700 "$work/runtime" "$work/home"
  if [[ -f "$work/preset-2.ini" ]]; then cp "$work/preset-2.ini" "$work/home/.config/pavona/UserConfig_2.ini"; fi
  chown -R "$panel_uid:$panel_uid" "$work/home" "$work/runtime"
  panel_prefix
  "${as_user[@]}" "$bin/pavona" --hidden >"$work/panel.log" 2>&1 &
  panel_pid=$!
  check "the panel answers on its control socket" wait_until 200 ctl status
}

ctl() { "${as_user[@]}" "$bin/pavona-ctl" "$@"; }
panel() { ctl --json panel | jq -r "$1"; }
connected() { [[ "$(panel .connected)" == true ]]; }
disconnected() { [[ "$(panel .connected)" == false ]]; }
status_line_is() { [[ "$(panel .statusLine)" == "$1" ]]; }
log_has_lines() { [[ "$(device_cmd log | wc -l)" -ge "$1" ]]; }

expect_equal() {
  # expect_equal DESCRIPTION EXPECTED ACTUAL
  if [[ "$2" != "$3" ]]; then
    printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    return 1
  fi
  echo "ok: $1"
}

expect_log() {
  # expect_log DESCRIPTION REPORT...: the device received exactly these output reports.
  local what="$1"
  shift
  local expected actual
  expected="$(printf '%s\n' "$@")"
  wait_until 50 log_has_lines "$#" || true
  actual="$(device_cmd log)"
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
  panel_start
  check "the panel connects" wait_until 150 connected
}

no_fallback() {
  if grep -E 'no udev daemon runs|instead of udev|following hidraw nodes' "$work/panel.log"; then
    echo "FAILED: the panel fell back from the udev monitor"
    return 1
  fi
  echo "ok: the panel follows the device through the udev monitor"
}

# --- the cases ------------------------------------------------------------------------------

# The connect as the device side received it over the USB gadget, byte for byte.
case_gadget_connect_bytes() {
  connect_panel_to --gadget
  expect_log "the connect's output reports" "${connect_reports[@]}"
  expect_equal "the device heard the connect notice" 4 "$(device_state .lastHostNotice)"
  expect_equal "the device's settings after the connect" 00008080adbd28fd "$(device_state .block)"
  expect_equal "the device's effect table after the connect" c869accecd8a67ba "$(device_state .table)"
  expect_equal "the panel shows the device's monitor volume" 13 "$(panel '.controls."monitor-volume".value')"
}

# A step, a mute and a preset, from the control socket to the device's state.
case_gadget_controls() {
  printf '[setting]\nsettingToVoice=00008080adbd2dfd\nsettingToXiaoguo=C869ACCECD8A67BA\n' >"$work/preset-2.ini"
  connect_panel_to --gadget
  wait_until 50 log_has_lines 6 || true
  device_cmd log-clear >/dev/null

  check "a step up of the monitor volume is acknowledged" ctl step monitor-volume up
  expect_log "the step's reports: the settings, then register 0xC0" \
    00006000000c450000c080aebd28fdcf "$zero" 00006e00000c450004c00e00000000bf "$zero"
  expect_equal "the device's settings after the step" 0000c080aebd28fd "$(device_state .block)"
  expect_equal "the panel's monitor volume after the step" 14 "$(panel '.controls."monitor-volume".value')"
  device_cmd log-clear >/dev/null

  check "muting the microphone is acknowledged" ctl mute mic on
  expect_log "the mute's reports" 00006000000c450000c000aebd28fd4f "$zero"
  expect_equal "the device's settings after the mute" 0000c000aebd28fd "$(device_state .block)"
  expect_equal "the panel shows the microphone muted" true "$(panel '.controls."mic-mute".checked')"
  device_cmd log-clear >/dev/null

  check "preset 2 is applied" ctl preset 2
  expect_log "the preset's reports: its effect table, then its settings" \
    00007d00000c45c869accecd8a67ba5f "$zero" 00006000000c4500008080adbd28fd10 "$zero"
  expect_equal "the device's settings after the preset" 00008080adbd28fd "$(device_state .block)"
  expect_equal "the panel's monitor volume after the preset" 13 "$(panel '.controls."monitor-volume".value')"
  expect_equal "the panel shows the microphone on after the preset" false "$(panel '.controls."mic-mute".checked')"
}

# Unplugging and plugging in the gadget, followed through udev's own monitor.
case_gadget_hotplug() {
  connect_panel_to --gadget
  wait_until 50 log_has_lines 6 || true
  device_cmd log-clear >/dev/null
  check "the device unplugs" device_cmd unplug
  check "the hidraw node goes away" wait_until 100 test ! -e /dev/hidraw0
  check "the panel notices the unplug" wait_until 100 disconnected
  expect_equal "the status line without the device" "$no_device_line" "$(panel .statusLine)"
  check "the device plugs in again" device_cmd plug
  check "the panel connects again" wait_until 150 connected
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
  panel_start
  check "the panel connects" wait_until 150 connected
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
  getent passwd pvuser >/dev/null || echo "pvuser:x:$user_id:$user_id::$work/home:/bin/sh" >>/etc/passwd
  getent group pvseat >/dev/null || echo "pvseat:x:$seat_group:" >>/etc/group
  device_start --gadget
  check "a hidraw node appears" wait_until 100 test -e /dev/hidraw0
  expect_equal "the node is root's alone without the rule" "crw------- 0:0" "$(stat -c '%A %u:%g' /dev/hidraw0)"
  check "the node carries no uaccess tag without the rule" \
    bash -c '! udevadm info -q property -n /dev/hidraw0 | grep -q "^TAGS=.*:uaccess:"'
  panel_start "$user_id"
  local line="The device is attached, but /dev/hidraw0 cannot be opened: install the udev rule 70-pavona.rules, then plug the device in again"
  check "the panel says the node cannot be opened" wait_until 150 status_line_is "$line"
  expect_equal "the status line names the node and the rule" "$line" "$(panel .statusLine)"
  expect_equal "the panel is not connected" false "$(panel .connected)"

  cp "$PAVONA_SOURCE_DIR/packaging/70-pavona.rules" /etc/udev/rules.d/70-pavona.rules
  echo 'SUBSYSTEM=="hidraw", TAG=="uaccess", GROUP="pvseat", MODE="0660"' >/etc/udev/rules.d/73-vm-seat.rules
  udevadm control --reload-rules
  check "the device unplugs" device_cmd unplug
  check "the hidraw node goes away" wait_until 100 test ! -e /dev/hidraw0
  check "the device plugs in again" device_cmd plug
  check "the node comes back" wait_until 100 test -e /dev/hidraw0
  udevadm settle --timeout=10
  check "the rule tags the node uaccess" bash -c 'udevadm info -q property -n /dev/hidraw0 | grep -q "^TAGS=.*:uaccess:"'
  check "the panel connects as the ordinary user" wait_until 150 connected
  expect_log "the ordinary user's panel drives the device" "${connect_reports[@]}"
}
