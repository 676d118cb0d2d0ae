#!/usr/bin/env bash
# Runs the Windows build (bash scripts/build-windows.sh) under wine:
#   1. the QtTest programs that need no pseudo-terminal, offscreen;
#   2. pellamor-cli.exe on our Win32 serial port against ecusim on a
#      pseudo-terminal that wine maps to COM40: monitor, save and upload
#      must send ecusim exactly the commands the Linux build sends; its
#      --log on a C:\ path writes what was sent;
#   3. the window on the demo ECU under Xvfb, with screenshots checked for
#      live values, and on COM40, sending what the Linux build's window
#      sends, its --log on a Z:\ path saying the same;
#   4. the installer and the uninstaller.
# Needs the native build too (build/: ecusim, pellamor-cli, and the test
# programs' function lists). Results and screenshots: build-windows/wine-test/.
# What wine itself cannot do is listed below with what was measured; those
# cases are left out, everything else must pass.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=$src/build-windows/PellamorSetup
cross=$src/build-windows/cross
native=$src/build
step() { echo "== [wine ${SECONDS} s] $*"; }
for f in "$out/pellamor-cli.exe" "$out/PellamorSetup.exe" "$native/sim/ecusim" "$native/cli/pellamor-cli"; do
  [ -x "$f" ] || { echo "test-windows: $f is missing (bash scripts/build.sh; bash scripts/build-windows.sh)" >&2; exit 1; }
done
qt_prefix=$(sed -n 's|^Qt6_DIR:PATH=\(.*\)/lib/cmake/Qt6$|\1|p' "$cross/CMakeCache.txt")

work=$src/build-windows/wine-test
rm -rf "$work"
mkdir -p "$work/results" "$work/cli" "$work/window"
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEPATH="$(winpath "$out");$(winpath "$qt_prefix/bin")"
# Wine hands QT_* variables on without their prefix only when spelled WINEQT_*.
export WINEQT_PLUGIN_PATH="$(winpath "$out")"
unset QT_QPA_PLATFORM

failures=()
fail() { echo "test-windows: FAIL: $*" >&2; failures+=("$*"); }

# A display of our own: a wine prefix first started without one never
# shows a window afterwards.
display=""
xvfb_pid=""
pids_to_end=()
cleanup() {
  for p in "${pids_to_end[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
# The first free display number whose server we started ourselves: another
# user's server on a number must never receive our windows.
for n in $(seq 91 140); do
  [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] || continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    DISPLAY=:$n xdpyinfo > /dev/null 2>&1 && { display=:$n; break; }
    sleep 0.1
  done
  [ -n "$display" ] && kill -0 "$xvfb_pid" 2>/dev/null && break
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""; display=""
done
[ -n "$display" ] || { echo "test-windows: could not start Xvfb on a free display" >&2; exit 1; }
export DISPLAY=$display

step "Wine prefix (wine $(wine --version 2>/dev/null))"
timeout 180 wineboot -i > "$work/wineboot.log" 2>&1
# COM40 is the ECU's pseudo-terminal (through a link ecusim makes); a high
# number, since wine points COM1.. at the machine's own serial ports itself.
tty_link=$work/ecu-tty
wine reg add 'HKLM\Software\Wine\Ports' /v COM40 /t REG_SZ /d "$tty_link" /f > /dev/null 2>&1
wineserver -w

# ---- 1. QtTest programs ----------------------------------------------------
# Left out, as measured under wine 8.0 (Debian 12):
#  - test_ui_scaling: wine's stand-in fonts are wider than the fonts the
#    layout is checked with ("F1 Petrol" needs 144 px, has 113 at 1.25x), on
#    both the offscreen and the Windows platform; says nothing of Windows.
#  - test_ui_language runs on the Windows platform: offscreen under wine
#    finds no fonts and crashes (access violation) in everyTableHasGlyphs;
#    on the Windows platform all 107 cases pass.
#  - test_readout_label runs on the Windows platform (offscreen it draws no
#    text at all), without drawnAsDrawTextDrawsIt: wine's GDI smooths the
#    glyphs differently from Qt's own text drawing (480-527 of 6745-7823
#    ink pixels differ; the test allows 5 %).
# The programs that need a pseudo-terminal or a POSIX signal are not built
# for Windows at all (tests/*/CMakeLists.txt, `UNIX`):
#  - ecusim or the Linux CLI on a pseudo-terminal (ecusim is Linux-only):
#    test_adapt_e2e, test_diagnostic_log, test_ecu_e2e, test_fault_matrix,
#    test_history_e2e, test_map_e2e, test_point_e2e, test_record_e2e,
#    test_transfer_e2e, test_ui_fitter, test_ui_history, test_ui_nobackup,
#    test_ui_state, test_ui_wire (the diagnostic log's Windows side is
#    checked in step 2 below instead);
#  - the pseudo-terminal's far end held by the test: test_map_editor,
#    test_ui_agree;
#  - a device owned by a Unix group, opened as another user: test_porthint.
declare -A platform_of=([test_ui_language]=windows [test_readout_label]=windows)
#  - test_backup_history without the four cases that write 200 to 400
#    backups into one folder: under wine each backup written beside a full
#    history takes about 0.6 s (pruning... 133 s, futureDated... 273 s, the
#    other two over 280 s, against 11 s for the whole program on Linux);
#    the program's other 14 functions take a second each.
#  - test_record_window without recordTheDemoThenPlayItBack: its playback
#    waits 5 s for what needs 7.3 s under wine (twice the same).
declare -A except_of=([test_readout_label]="drawnAsDrawTextDrawsIt"
  [test_record_window]="recordTheDemoThenPlayItBack"
  [test_widgets]="scopeAxesLabels"
  [test_backup_history]="pruningKeepsTheNewest200AndForeignFiles futureDatedBackupsNeverPushOutTheNewOne firstBackupOfEachEcuOutlivesTheCount queuedBackupSaysHowManyCarryLaterDates")
#  - test_ui_words (whole) and test_widgets' scopeAxesLabels: they fit
#    texts by font widths too ("Leerlauf" needs 104 px, has 53; the scope
#    thins its axis labels to fewer than 3 with wine's wider fonts).
declare -A skip_whole=([test_ui_scaling]=1 [test_ui_words]=1)
# Some programs hang in wine's process exit after their last test (seen:
# test_live_status, test_ui_file, test_settings): once the result file says
# the run finished, the program gets a few seconds, then is ended.
exit_grace_s=5
run_limit_s=150

run_qtest() {
  local exe=$1 attempt=$2
  local name dir result log platform args=() pid hung=0 started=$SECONDS
  name=$(basename "$exe" .exe)
  dir=$(dirname "$exe")
  result=$work/results/$name.txt
  log=$work/results/$name.log
  rm -f "$result"
  platform=${platform_of[$name]:-offscreen}
  if [ -n "${except_of[$name]:-}" ]; then
    # Wine loses QtTest's -functions output; the native build of the same
    # source has the same functions.
    local nat
    nat=$(find "$native/tests" -name "$name" -type f -perm -u+x | head -1)
    [ -n "$nat" ] || { fail "$name: no native $name for its function list"; return; }
    while IFS= read -r f; do
      f=${f%()}
      [[ " ${except_of[$name]} " == *" $f "* ]] || args+=("$f")
    done < <(QT_QPA_PLATFORM=offscreen "$nat" -functions)
  fi
  (cd "$dir" && WINEQT_QPA_PLATFORM=$platform exec wine "./$name.exe" -o "$(winpath "$result"),txt" \
     "${args[@]}" > "$log" 2>&1) &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if grep -q '^\*\*\*\*\*\*\*\*\* Finished testing' "$result" 2>/dev/null; then
      for _ in $(seq $((exit_grace_s * 10))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      if kill -0 "$pid" 2>/dev/null; then hung=1; kill "$pid" 2>/dev/null || true; fi
      break
    fi
    if [ $((SECONDS - started)) -ge "$run_limit_s" ]; then kill "$pid" 2>/dev/null || true; break; fi
    sleep 0.5
  done
  wait "$pid" 2>/dev/null || true
  local totals
  totals=$(tr -d '\r' < "$result" 2>/dev/null | sed -n 's/^Totals: \([0-9]*\) passed, \([0-9]*\) failed, \([0-9]*\) skipped.*/\1 \2 \3/p')
  if [ -z "$totals" ] || ! grep -q '^\*\*\*\*\*\*\*\*\* Finished testing' "$result" 2>/dev/null; then
    local where
    where=$(tr -d '\r' < "$result" 2>/dev/null | grep -E '^(PASS|FAIL|SKIP)' | tail -1 || true)
    if [ "$attempt" = 1 ]; then
      echo "$name: no result (crashed or hung; last: ${where:-nothing}); once more"
      run_qtest "$exe" 2
      return
    fi
    fail "$name: no result twice (last: ${where:-nothing}; see $log)"
    return
  fi
  read -r passed failed skipped <<< "$totals"
  local note=""
  [ "$hung" = 1 ] && note=", hung at exit (ended)"
  echo "$name ($platform): $passed passed, $failed failed, $skipped skipped, $((SECONDS - started)) s$note"
  if [ "$failed" != 0 ]; then
    tr -d '\r' < "$result" | grep -A1 '^FAIL!' >&2 || true
    if [ "$attempt" = 1 ]; then
      # Wine under load misses a test's own time limits now and then (seen:
      # a 5 s wait that needed 7.25 s); a failure that comes again counts.
      echo "$name: once more"
      run_qtest "$exe" 2
      return
    fi
    fail "$name: $failed failed"
  fi
}

step "QtTest programs"
qtests=$(find "$cross/tests" -name 'test_*.exe' | sort)
count=0
for exe in $qtests; do
  name=$(basename "$exe" .exe)
  if [ -n "${skip_whole[$name]:-}" ]; then echo "$name: left out under wine (see scripts/test-windows.sh)"; continue; fi
  count=$((count + 1))
done
# Several at once (they mostly wait), and beside the CLI and window checks
# below (which wait too); their summaries are printed at the end.
run_all_qtests() {
  local pending=() exe name
  for exe in $qtests; do
    name=$(basename "$exe" .exe)
    [ -z "${skip_whole[$name]:-}" ] || continue
    run_qtest "$exe" 1 > "$work/results/$name.summary" 2>&1 &
    pending+=($!)
    if [ ${#pending[@]} -ge 8 ]; then wait "${pending[0]}" || true; pending=("${pending[@]:1}"); fi
  done
  for p in "${pending[@]}"; do wait "$p" || true; done
}
run_all_qtests &
qtests_pid=$!
report_qtests() {
  wait "$qtests_pid" || true
  step "QtTest programs: results"
  local total_passed=0 total_failed=0 exe name p
  for exe in $qtests; do
    name=$(basename "$exe" .exe)
    [ -f "$work/results/$name.summary" ] || continue
    cat "$work/results/$name.summary"
    if grep -q "FAIL:" "$work/results/$name.summary"; then
      failures+=("$(grep -o 'FAIL: .*' "$work/results/$name.summary" | head -1)")
    fi
    p=$(sed -n 's/^[^:]*: \([0-9]*\) passed, \([0-9]*\) failed.*/\1 \2/p' "$work/results/$name.summary" | tail -1)
    if [ -n "$p" ]; then total_passed=$((total_passed + ${p% *})); total_failed=$((total_failed + ${p#* })); fi
  done
  echo "QtTest under wine: $count programs, $total_passed cases passed, $total_failed failed"
}

# ---- 2. pellamor-cli on the Windows port against ecusim -----------------------
# Each action runs twice against a fresh ecusim: the Linux build on the
# pseudo-terminal, the Windows build on COM40. ecusim --log-commands lists
# every command frame it received; the two lists must agree, except that a
# set-up request repeated once a second while waiting may come once more
# or less (timing, not behaviour): repeats of the same request are folded.
step "pellamor-cli.exe on COM40 against ecusim"
sim_pid=""
start_sim() { # log-file extra-args...
  local log=$1; shift
  rm -f "$tty_link"
  "$native/sim/ecusim" --log-commands --link "$tty_link" "$@" > "$log.stdout" 2> "$log" &
  sim_pid=$!
  pids_to_end+=("$sim_pid")
  for _ in $(seq 50); do [ -e "$tty_link" ] && return 0; sleep 0.1; done
  fail "ecusim did not start"; return 1
}
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}
commands_of() { # log -> the command payloads, repeats of a set-up request folded
  sed -n 's/^ecusim: command //p' "$1" | awk '$0 != "06" && $0 == last { next } { print; last = $0 }'
}
export XDG_DATA_HOME=$work/cli/xdg-data   # the Linux CLI's backups stay in here
cli_case() { # name, then the CLI's arguments with @FILE@ for a file of this run
  local name=$1; shift
  local side args rc
  for side in linux windows; do
    args=()
    for a in "$@"; do
      if [ "$a" = "@FILE@" ]; then
        if [ "$side" = linux ]; then args+=("$work/cli/$name-$side.ECU"); else args+=("$(winpath "$work/cli/$name-$side.ECU")"); fi
      elif [ "$a" = "@LINUXFILE@" ]; then
        if [ "$side" = linux ]; then args+=("$work/cli/save-linux.ECU"); else args+=("$(winpath "$work/cli/save-linux.ECU")"); fi
      else args+=("$a"); fi
    done
    start_sim "$work/cli/$name-$side.log" ${SIM_ARGS:-} || return
    set +e
    if [ "$side" = linux ]; then
      timeout 60 "$native/cli/pellamor-cli" --port "$tty_link" "${args[@]}" > "$work/cli/$name-$side.out" 2>&1
    else
      timeout 90 wine "$out/pellamor-cli.exe" --port COM40 "${args[@]}" > "$work/cli/$name-$side.out" 2>&1
    fi
    rc=$?
    set -e
    sleep 0.3   # the last frames reach ecusim's log
    stop_sim
    echo "$name ($side): exit $rc, $(commands_of "$work/cli/$name-$side.log" | wc -l) commands"
    [ "$rc" = 0 ] || fail "pellamor-cli $name on $side exited $rc: $(tail -2 "$work/cli/$name-$side.out" | tr -d '\r')"
  done
  if ! diff <(commands_of "$work/cli/$name-linux.log") <(commands_of "$work/cli/$name-windows.log") \
       > "$work/cli/$name.diff"; then
    fail "pellamor-cli $name: the Windows build sent other commands than the Linux build (see $work/cli/$name.diff)"
    head -20 "$work/cli/$name.diff" >&2
  fi
}
cli_case monitor monitor --duration 4
# Live values reach the program through the port: the Windows run saw them too.
grep -q '^OnRpm [1-9]' "$work/cli/monitor-windows.out" || fail "monitor on COM40 printed no engine speed"
SIM_ARGS=--other-fitting cli_case save save @FILE@
cmp -s "$work/cli/save-linux.ECU" "$work/cli/save-windows.ECU" \
  || fail "the settings file saved on Windows differs from the Linux one"
cli_case upload upload @LINUXFILE@
grep -q "^ecusim: command" "$work/cli/upload-windows.log" || fail "upload sent nothing"

# The ECU's line goes away under a running monitor (the pseudo-terminal's
# far end ends, as when a USB adapter is pulled) and comes back under the
# same name 2 s later: the link must come up again by itself, on both.
replug_case() {
  local side=$1 cli_pid
  start_sim "$work/cli/replug-$side-before.log" || return
  if [ "$side" = linux ]; then
    timeout 60 "$native/cli/pellamor-cli" --port "$tty_link" monitor --duration 9 > "$work/cli/replug-$side.out" 2>&1 &
  else
    timeout 90 wine "$out/pellamor-cli.exe" --port COM40 monitor --duration 9 > "$work/cli/replug-$side.out" 2>&1 &
  fi
  cli_pid=$!
  sleep 3
  stop_sim
  sleep 2
  start_sim "$work/cli/replug-$side-after.log" || return
  wait "$cli_pid" || fail "monitor across a re-plug on $side exited $?"
  sleep 0.3
  stop_sim
  echo "replug ($side): $(commands_of "$work/cli/replug-$side-after.log" | tr '\n' ' ')after the re-plug"
}
replug_case linux
replug_case windows
diff <(commands_of "$work/cli/replug-linux-after.log") <(commands_of "$work/cli/replug-windows-after.log") \
  > "$work/cli/replug.diff" || fail "after a re-plug the Windows build sent other commands (see $work/cli/replug.diff)"
commands_of "$work/cli/replug-windows-after.log" | grep -qx '05' \
  || fail "the Windows build did not set the link up again after a re-plug"
# A port that is not there: exit 3, as on Linux.
set +e
timeout 60 wine "$out/pellamor-cli.exe" --port COM77 monitor --duration 1 > "$work/cli/absent.out" 2>&1
rc=$?
set -e
echo "absent COM77: exit $rc"
[ "$rc" = 3 ] || fail "pellamor-cli.exe on an absent port exited $rc, not 3"
# Not checked here: a port another program holds. Wine opens a COM port a
# second time without complaint (measured: a second monitor on COM40 ran and
# exited 0 beside the first); Windows' serial driver refuses it with
# ERROR_ACCESS_DENIED, which the port reports as "in use".

# The diagnostic log on Windows paths: a drive letter, backslashes and a
# space, into a file that is already there (appended to, its first line
# kept). The commands the log says were sent must be what ecusim received.
# A new file whose name ends in .lnk is an ordinary file (only a real link
# is refused); a folder is refused with exit 2, as on Linux. (Not checked:
# the refusal of a link. Wine shows a Unix symbolic link as the file it
# points at, and its mklink makes none.)
step "pellamor-cli.exe --log on Windows paths"
log_dir="$WINEPREFIX/drive_c/Pellamor logs"
log_win='C:\Pellamor logs'
mkdir -p "$log_dir"
printf 'kept from before\n' > "$log_dir/cli.log"
sent_of() { # diagnostic log -> the payloads it says were sent, one a line
  tr -d '\r' < "$1" | sed -n 's/^[^ ]* pellamor\.link: sent //p'
}
received_of() { # ecusim's log -> every payload it received, one a line
  sed -n 's/^ecusim: command //p' "$1"
}
if start_sim "$work/cli/log-windows.log"; then
  set +e
  timeout 90 wine "$out/pellamor-cli.exe" --log "$log_win\\cli.log" --port COM40 monitor --duration 4 \
    > "$work/cli/log-windows.out" 2>&1
  rc=$?
  set -e
  sleep 0.3
  stop_sim
  cp "$log_dir/cli.log" "$work/cli/log-windows-diagnostic.log"
  echo "monitor --log '$log_win\\cli.log': exit $rc, $(sent_of "$log_dir/cli.log" | wc -l) commands in the log," \
       "$(received_of "$work/cli/log-windows.log" | wc -l) received"
  [ "$rc" = 0 ] || fail "pellamor-cli --log on Windows exited $rc: $(tail -2 "$work/cli/log-windows.out" | tr -d '\r')"
  [ "$(head -1 "$log_dir/cli.log")" = "kept from before" ] || fail "--log did not append to the file already there"
  grep -q ' pellamor: pellamor-cli 1\.09 log opened' "$log_dir/cli.log" || fail "the CLI's log has no first line"
  grep -q ' pellamor\.link: link up on COM40, ECU version ' "$log_dir/cli.log" || fail "the CLI's log does not say the link came up"
  [ "$(sent_of "$log_dir/cli.log" | wc -l)" -ge 4 ] || fail "the CLI's log lists fewer than 4 commands sent"
  diff <(sent_of "$log_dir/cli.log") <(received_of "$work/cli/log-windows.log") > "$work/cli/log.diff" \
    || fail "the CLI's log on Windows lists other commands than ecusim received (see $work/cli/log.diff)"
fi
settings_win=$(winpath "$work/cli/save-linux.ECU")
set +e
timeout 60 wine "$out/pellamor-cli.exe" --log "$log_win\\report.lnk" show "$settings_win" > "$work/cli/log-lnk.out" 2>&1
rc_lnk=$?
timeout 60 wine "$out/pellamor-cli.exe" --log "$log_win" show "$settings_win" > "$work/cli/log-folder.out" 2>&1
rc_folder=$?
# A folder named outside the ANSI code page: the name is taken from the
# wide command line, not from argv's question marks.
mkdir -p "$log_dir/Сергей"
timeout 60 wine "$out/pellamor-cli.exe" --log "$log_win\\Сергей\\report.log" show "$settings_win" > "$work/cli/log-unicode.out" 2>&1
rc_unicode=$?
set -e
echo "--log report.lnk: exit $rc_lnk; in a folder named Сергей: exit $rc_unicode; --log on a folder: exit $rc_folder, $(head -1 "$work/cli/log-folder.out" | tr -d '\r')"
[ "$rc_lnk" = 0 ] || fail "a log named report.lnk was refused: $(head -1 "$work/cli/log-lnk.out" | tr -d '\r')"
grep -q ' pellamor\.files: settings file save-linux\.ECU read and valid' "$log_dir/report.lnk" 2>/dev/null \
  || fail "the log named report.lnk does not hold what show did"
[ "$rc_folder" = 2 ] && grep -q 'it is a folder, not a regular file' "$work/cli/log-folder.out" \
  || fail "a folder as the log was not refused with exit 2 (exit $rc_folder)"
[ "$rc_unicode" = 0 ] && grep -q ' pellamor: pellamor-cli 1\.09 log opened' "$log_dir/Сергей/report.log" 2>/dev/null \
  || fail "a log in a folder named Сергей was not written (exit $rc_unicode: $(head -1 "$work/cli/log-unicode.out" | tr -d '\r'))"

# ---- 3. The window on the demo ECU --------------------------------------------
step "PellamorSetup.exe --demo in a window"
(cd "$work/window" && exec wine "$out/PellamorSetup.exe" --demo > "$work/window/program.log" 2>&1) &
window_pid=$!
pids_to_end+=("$window_pid")
wid=""
for _ in $(seq 60); do
  wid=$(xdotool search --name 'Pellamor ECU SETUP 1.09' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.5
done
if [ -z "$wid" ]; then
  fail "the window did not appear within 30 s"
else
  # The demo ECU's link comes up within a few seconds; then the read-outs
  # move (the demo engine's speed and times wander).
  sleep 8
  geometry=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
  position=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')
  crop="${geometry}+${position%,*}+${position#*,}"
  import -window root -crop "$crop" +repage "$work/window/demo-1.png"
  sleep 2
  import -window root -crop "$crop" +repage "$work/window/demo-2.png"
  colours=$(convert "$work/window/demo-1.png" -format %k info:)
  changed=$(compare -metric AE "$work/window/demo-1.png" "$work/window/demo-2.png" null: 2>&1 || true)
  echo "window $geometry, $colours colours, $changed pixels changed in 2 s"
  [ "${colours:-0}" -ge 50 ] || fail "the window shot has only $colours colours (blank?)"
  [ "${changed%%.*}" -ge 20 ] 2>/dev/null || fail "nothing on the window changed in 2 s ($changed pixels): no live values"
  # Closed as a user closes it; the program must end by itself.
  # (taskkill without /f posts WM_CLOSE to its windows.)
  wine taskkill /im PellamorSetup.exe > /dev/null 2>&1 || true
  # Its window goes first (measured: 2-4 s on the demo ECU under wine),
  # then the process ends, unless wine's exit hangs as it does for some
  # test programs (seen: one thread left, in ntdll, the process exiting and
  # refusing winedbg): it is ended 10 s after its window went, and only a
  # window that stays fails.
  closed_at=""
  for i in $(seq 300); do
    kill -0 "$window_pid" 2>/dev/null || break
    if [ -z "$closed_at" ] && ! xdotool search --name 'Pellamor ECU SETUP 1.09' > /dev/null 2>&1; then closed_at=$i; fi
    if [ -n "$closed_at" ] && [ $((i - closed_at)) -ge 100 ]; then break; fi
    sleep 0.1
  done
  if ! kill -0 "$window_pid" 2>/dev/null; then
    echo "window closed and the program ended $((i / 10)).$((i % 10)) s after the close message"
  elif [ -n "$closed_at" ]; then
    echo "window closed after $((closed_at / 10)).$((closed_at % 10)) s; the process hung in wine's exit (ended)"
  else
    fail "the window was still open 30 s after the close message"
  fi
fi
kill "$window_pid" 2>/dev/null || true

# The window on COM40 against ecusim: it sets the link up, and on closing
# the release goes out twice before the port closes (the last frames on the
# wire must not be lost in the port's queue).
step "PellamorSetup.exe --port COM40 in a window"
if start_sim "$work/window/com40.log"; then
  # With its diagnostic log on a Z: path with backslashes.
  window_log=$work/window/com40-diagnostic.log
  (cd "$work/window" && exec wine "$out/PellamorSetup.exe" --port COM40 --log "$(winpath "$window_log")" \
     > "$work/window/com40-program.log" 2>&1) &
  window_pid=$!
  pids_to_end+=("$window_pid")
  wid=""
  for _ in $(seq 60); do
    wid=$(xdotool search --name 'Pellamor ECU SETUP 1.09' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.5
  done
  if [ -z "$wid" ]; then
    fail "the window on COM40 did not appear within 30 s"
  else
    for _ in $(seq 100); do commands_of "$work/window/com40.log" | grep -qx '05' && break; sleep 0.1; done
    sleep 2
    geometry=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
    position=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')
    import -window root -crop "${geometry}+${position%,*}+${position#*,}" +repage "$work/window/com40.png"
    wine taskkill /im PellamorSetup.exe > /dev/null 2>&1 || true
    for _ in $(seq 100); do xdotool search --name 'Pellamor ECU SETUP 1.09' > /dev/null 2>&1 || break; sleep 0.1; done
    sleep 0.5
    sent=$(commands_of "$work/window/com40.log" | tr '\n' ' ')
    echo "window on COM40 sent: $sent"
    commands_of "$work/window/com40.log" | head -3 | tr '\n' ' ' | grep -qx '0c 18 f0 05 ' \
      || fail "the window on COM40 did not set the link up (sent: $sent)"
    [ "$(commands_of "$work/window/com40.log" | tail -2 | tr '\n' ' ')" = "06 06 " ] \
      || fail "closing the window on COM40 did not end with the release twice (sent: $sent)"
    echo "the window's log: $(sent_of "$window_log" | wc -l) commands sent, $(received_of "$work/window/com40.log" | wc -l) received"
    grep -q ' pellamor: PellamorSetup 1\.09 log opened' "$window_log" 2>/dev/null || fail "the window's --log wrote no log"
    grep -q ' pellamor\.link: port COM40 opened' "$window_log" 2>/dev/null || fail "the window's log does not say the port opened"
    diff <(sent_of "$window_log") <(received_of "$work/window/com40.log") > "$work/window/log.diff" \
      || fail "the window's log lists other commands than ecusim received (see $work/window/log.diff)"
  fi
  kill "$window_pid" 2>/dev/null || true
  stop_sim
fi
# The same with the Linux build (closed by SIGTERM, which it takes as the
# close button): the two must send the same.
if start_sim "$work/window/linux.log"; then
  "$native/ui/PellamorSetup" --port "$tty_link" > "$work/window/linux-program.log" 2>&1 &
  linux_pid=$!
  pids_to_end+=("$linux_pid")
  for _ in $(seq 150); do commands_of "$work/window/linux.log" | grep -qx '05' && break; sleep 0.1; done
  sleep 2
  kill -TERM "$linux_pid" 2>/dev/null || true
  wait "$linux_pid" 2>/dev/null || true
  sleep 0.3
  stop_sim
  echo "window on Linux sent:    $(commands_of "$work/window/linux.log" | tr '\n' ' ')"
  diff <(commands_of "$work/window/linux.log") <(commands_of "$work/window/com40.log") > "$work/window/window.diff" \
    || fail "the window on COM40 sent other commands than the Linux build's (see $work/window/window.diff)"
fi

# ---- 4. The installer ----------------------------------------------------------
# Installed silently into this prefix: the folder, the Start-menu entries,
# the .ECU association; the installed program answers; the uninstaller takes
# it all away again (it finishes in the background: waited for).
step "The installer and the uninstaller"
setup=$(ls "$src"/build-windows/package/PellamorSetup-*-win64-setup.exe | head -1)
timeout 120 wine "$setup" /S > "$work/install.log" 2>&1 || fail "the installer exited $?"
installed="$WINEPREFIX/drive_c/Program Files/Pellamor ECU Setup"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Pellamor ECU Setup"
for f in PellamorSetup.exe pellamor-cli.exe Uninstall.exe Qt6Core.dll platforms/qwindows.dll qt.conf \
         translations/qtbase_de.qm; do
  [ -s "$installed/$f" ] || fail "not installed: $f"
done
for l in "Pellamor ECU Setup.lnk" "Pellamor ECU Setup (demo ECU).lnk" "Uninstall Pellamor ECU Setup.lnk"; do
  [ -s "$menu/$l" ] || fail "no Start-menu entry $l"
done
grep -qa -- "--demo" "$menu/Pellamor ECU Setup (demo ECU).lnk" 2>/dev/null \
  || strings -el "$menu/Pellamor ECU Setup (demo ECU).lnk" | grep -q -- "--demo" \
  || fail "the demo entry does not start the demo"
open_command=$(wine reg query 'HKLM\Software\Classes\PellamorEcuSetup.SettingsFile\shell\open\command' 2>/dev/null \
               | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
ecu_class=$(wine reg query 'HKLM\Software\Classes\.ECU' 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
echo "installed; .ECU is $ecu_class, opened by: $open_command"
[ "$ecu_class" = "PellamorEcuSetup.SettingsFile" ] || fail ".ECU files are not associated with the program"
[ "$open_command" = '"C:\Program Files\Pellamor ECU Setup\PellamorSetup.exe" "%1"' ] \
  || fail "unexpected open command for .ECU files: $open_command"
version=$(timeout 60 wine "$installed/PellamorSetup.exe" --version 2>/dev/null | tr -d '\r' || true)
[ "$version" = "Pellamor ECU SETUP 1.09" ] || fail "the installed program says \"$version\" to --version"
timeout 120 wine "$installed/Uninstall.exe" /S > "$work/uninstall.log" 2>&1 || fail "the uninstaller exited $?"
for _ in $(seq 300); do [ -e "$installed" ] || [ -e "$menu" ] || break; sleep 0.1; done
[ ! -e "$installed" ] || fail "the uninstaller left $(ls "$installed" | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu folder"
wine reg query 'HKLM\Software\Classes\.ECU' > /dev/null 2>&1 && fail "the uninstaller left the .ECU association"
echo "uninstalled: folder, Start-menu entries and association gone"

report_qtests
step "Done"
if [ ${#failures[@]} -gt 0 ]; then
  printf 'test-windows: %s\n' "${failures[@]}" >&2
  exit 1
fi
echo "test-windows: all passed"
