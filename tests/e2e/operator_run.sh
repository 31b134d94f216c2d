#!/usr/bin/env bash
# One operator's run of the real monitor on a real X display (Xvfb), from outside:
#   - a fresh PostgreSQL database on the server of VANTOR_PG_CONNECTION, the schema applied with
#     vantor-admin db-init, the swipes stored as the receive service stores them;
#   - vantor-standin pipe-serve standing in for the receive service's pipe;
#   - vantor-monitor --home on a temporary home, as an X window;
#   - swipes written with vantor-standin swipe; the window driven with xdotool: Alt+O opens the
#     door, the memo is typed and saved, the two list buttons, the export through Ctrl+Shift+E
#     with the file name typed into the save dialog; every message box is closed with Return;
#   - then the world is checked: the frame the pipe server recorded, the rows in the database, the
#     bytes of the list files and of the export with its photo folder, and a screenshot.
#
# usage: operator_run.sh MONITOR STANDIN ADMIN SOURCE_DIR OUT_DIR
# Exit 0 passed, 1 failed, 77 skipped (no PostgreSQL server given).
set -euo pipefail

[ $# -eq 5 ] || { echo "usage: $0 MONITOR STANDIN ADMIN SOURCE_DIR OUT_DIR" >&2; exit 2; }
monitor=$1
standin=$2
admin=$3
source_dir=$4
out_dir=$5

if [ -z "${VANTOR_PG_CONNECTION:-}" ]; then
    echo "SKIPPED: VANTOR_PG_CONNECTION is not set; scripts/test starts a PostgreSQL server and" \
        "sets it (or: export VANTOR_PG_CONNECTION=\$(scripts/pg-server start DIR))"
    exit 77
fi
for tool in Xvfb xkbcomp xdotool import identify convert python3 psql iconv cmp; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (run scripts/setup)"; exit 1; }
done

export LANG=C.UTF-8 LC_ALL=C.UTF-8
step_timeout=20  # seconds any one expected event may take

work=$(mktemp -d /tmp/vantor-e2e-XXXXXX)
home=$work/home
mkdir -p "$home/img" "$home/tmp" "$work/out" "$out_dir"
rm -rf "$out_dir/e2e-failed"
# The sanitizer build: the PostgreSQL ODBC driver leaks a few bytes at each logon and libdbus (the
# desktop bus Qt looks for) a buffer; only those libraries' own allocations are excused (no effect
# on other builds).
printf 'leak:psqlodbca.so\nleak:libdbus-1.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
log() { echo "[$(date +%T)] $*"; }
fail() {
    echo "FAILED: $*"
    exit 1
}

# --- the database ---------------------------------------------------------------------------

conn_field() { tr ';' '\n' <<<"$VANTOR_PG_CONNECTION" | sed -n "s/^$1=//p" | head -n 1; }
pg_host=$(conn_field Server)
pg_port=$(conn_field Port)
pg_user=$(conn_field Uid)
pg_base=$(conn_field Database)
export PGPASSWORD
PGPASSWORD=$(conn_field Pwd)
database="vantor_e2e_$$_$(date +%s)"
psql_in() {  # psql_in DB SQL: one statement, unaligned tuples, UTF-8
    PGCLIENTENCODING=UTF8 psql -X -q -At -v ON_ERROR_STOP=1 -h "$pg_host" -p "$pg_port" \
        -U "$pg_user" -d "$1" -c "$2"
}

pids=()
database_made=
cleanup() {
    local status=$? i
    if [ $status -ne 0 ]; then
        mkdir -p "$out_dir/e2e-failed"
        [ -z "${DISPLAY:-}" ] || import -window root "$out_dir/e2e-failed/display.png" 2>/dev/null || true
    fi
    # The last started first: the monitor goes before its display.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    if [ -n "$database_made" ]; then
        if [ $status -ne 0 ]; then
            psql_in "$database" "SELECT * FROM swipe" >"$work/swipe-rows.txt" 2>&1 || true
        fi
        psql_in postgres "DROP DATABASE IF EXISTS $database" >/dev/null 2>&1 || true
    fi
    if [ $status -ne 0 ]; then
        cp -r "$work/." "$out_dir/e2e-failed/" 2>/dev/null || true
        echo "the run's home, logs, outputs and a picture of the display: $out_dir/e2e-failed"
    fi
    chmod -R u+w "$work" 2>/dev/null || true # the report is left read-only
    rm -rf "$work"
}
trap cleanup EXIT

psql_in postgres "CREATE DATABASE $database TEMPLATE template0 ENCODING 'UTF8'" >/dev/null
database_made=1
connection=${VANTOR_PG_CONNECTION/Database=$pg_base;/Database=$database;}
[ "$connection" != "$VANTOR_PG_CONNECTION" ] || fail "no Database= in the connection string"
log "database $database on $pg_host:$pg_port"

# --- the home -----------------------------------------------------------------------------

pipe_name="vantor-e2e-$$"
{
    cat "$source_dir/sql/postgresql/statements.ini"
    echo "dbstr=$connection"
    printf '[net]\npipe-server=127.0.0.1\npipe-name=%s\n' "$pipe_name"
    printf '[data]\nenable-sound=0\nspecial-role-strings=重点\n'
} >"$home/config.ini"

# A BMP of one colour: make_bmp FILE WIDTH HEIGHT "\xBB\xGG\xRR".
make_bmp() {
    local file=$1 width=$2 height=$3 pixel=$4 row_bytes size data x y
    row_bytes=$(((width * 3 + 3) / 4 * 4))
    data=$((row_bytes * height))
    size=$((54 + data))
    le32() {
        printf '%b' "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
            $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
    }
    {
        printf 'BM'; le32 $size; le32 0; le32 54
        le32 40; le32 "$width"; le32 "$height"; printf '\x01\x00\x18\x00'; le32 0; le32 $data
        le32 2835; le32 2835; le32 0; le32 0
        local row=""
        for ((x = 0; x < width; x++)); do row+=$pixel; done
        for ((x = width * 3; x < row_bytes; x++)); do row+='\x00'; done
        for ((y = 0; y < height; y++)); do printf '%b' "$row"; done
    } >"$file"
}
make_bmp "$home/none.bmp" 51 63 '\xa0\xa0\xa0'
id_a=110101199001011234
id_b=220102198502023456
make_bmp "$home/img/$id_a.bmp" 102 126 '\xb4\x5a\x28'
make_bmp "$home/img/$id_b.bmp" 102 126 '\x3c\x3c\xb4'

"$admin" db-init --schema "$source_dir/sql/postgresql/schema.sql" --home "$home" >"$work/db-init.log" 2>&1 \
    || { cat "$work/db-init.log"; fail "db-init"; }

# The two swipes, stored as the receive service stores them before it reports them.
time_b=$(date -d '-2 seconds' '+%Y-%m-%d %H:%M:%S')
time_a=$(date '+%Y-%m-%d %H:%M:%S')
device="东门入口-127.0.0.1:6000"
psql_in "$database" "INSERT INTO swipe (swipe_time, name, sex, nation, id_number, device, verify_result)
    VALUES ('$time_b', '李四', '女', '回', '$id_b', '$device', '正常'),
           ('$time_a', '张三', '男', '汉', '$id_a', '$device', '正常')" >/dev/null

# --- the display, the service's pipe, the monitor -------------------------------------------------

wait_for() {  # wait_for DESCRIPTION COMMAND...: polls the command for step_timeout seconds
    local what=$1 deadline=$((SECONDS + step_timeout))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "timed out waiting for $what"
        sleep 0.1
    done
}
nonempty() { [ -s "$1" ]; }

# -noreset: the keymap set below must outlive the clients that set it.
Xvfb -displayfd 5 -noreset -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for "Xvfb" nonempty "$work/display"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
log "display $DISPLAY"

# Characters outside the keyboard map get keys of their own before the monitor starts.  Left to
# itself, xdotool binds each such character to a spare key just for its key press and takes the
# binding back at once, and a busy client that reads the map late turns the press into nothing.
memo="访客 visitor 42"
map_characters() {
    local keymap=$work/keymap.xkb added="" free=() c i k=0
    xkbcomp -xkb "$DISPLAY" "$keymap" 2>/dev/null || fail "cannot read the keyboard map"
    mapfile -t free < <(sed -n 's/^ *<\(I[0-9]*\)> = [0-9]*;/\1/p' "$keymap" | while read -r name; do
        grep -q "key <$name> " "$keymap" || echo "$name"
    done)
    for ((i = 0; i < ${#1}; i++)); do
        c=${1:i:1}
        if [ "$(printf '%d' "'$c")" -gt 127 ] && ! grep -q "U$(printf '%04X' "'$c") " <<<"$added"; then
            [ $k -lt ${#free[@]} ] || fail "no spare key for $c"
            added+="    key <${free[k]}> { [ U$(printf '%04X' "'$c") ] };\n"
            k=$((k + 1))
        fi
    done
    local line
    while IFS= read -r line; do
        printf '%s\n' "$line"
        [[ $line != xkb_symbols* ]] || printf '%b' "$added"
    done <"$keymap" >"$keymap.new"
    xkbcomp -w 0 "$keymap.new" "$DISPLAY" 2>/dev/null || fail "cannot set the keyboard map"
}
map_characters "$memo"

"$standin" pipe-serve --home "$home" --log "$work/pipe.log" 2>"$work/pipe-serve.err" &
pids+=($!)
wait_for "the pipe server" grep -q serving "$work/pipe-serve.err"

QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME='' SDL_AUDIODRIVER=dummy \
    "$monitor" --home "$home" >"$work/monitor.log" 2>&1 &
monitor_pid=$!
pids+=("$monitor_pid")
main=$(timeout $step_timeout xdotool search --all --sync --onlyvisible --pid $monitor_pid --name '^监视工具' | head -n 1) \
    || fail "the monitor window did not appear"
log "monitor window $main"

# The centre of control N of the main template, in window coordinates (from the .ui file).
control_centre() {
    local x y w h
    read -r x y w h < <(sed -n "s/.*name=\"ctl$1\".*<x>\([0-9]*\)<\/x><y>\([0-9]*\)<\/y><width>\([0-9]*\)<\/width><height>\([0-9]*\)<\/height>.*/\1 \2 \3 \4/p" \
        "$source_dir/app/monitor_dialog.ui" | head -n 1) || true
    [ -n "${h:-}" ] || fail "control $1 not found in app/monitor_dialog.ui"
    echo "$((x + w / 2)) $((y + h / 2))"
}
# Gives a window the keyboard focus (no window manager here: the script does it), retrying while
# the window is still being mapped.
has_focus() {
    xdotool windowfocus "$1" 2>/dev/null || return 1
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}
focus() { wait_for "the keyboard focus on window $1" has_focus "$1"; }
focus_main() { focus "$main"; }
click_control() {
    local centre
    centre=$(control_centre "$1")
    # shellcheck disable=SC2086
    xdotool mousemove --sync --window "$main" $centre click 1
}
# A window of the monitor other than the main one, visible, whose name matches $1.
other_window() {
    xdotool search --all --onlyvisible --pid $monitor_pid --name "$1" 2>/dev/null | grep -vx "$main" | head -n 1
}
found_window=
window_appears() { found_window=$(other_window "$1") && [ -n "$found_window" ]; }
window_gone() { ! xdotool search --all --onlyvisible --pid $monitor_pid --name "$1" 2>/dev/null | grep -qx "$2"; }
# Waits for the message box the last action opened and closes it with Return.
close_message_box() {
    wait_for "a message box ($1)" window_appears '^监视工具$'
    local box=$found_window
    focus "$box"
    xdotool key --clearmodifiers Return
    wait_for "the message box to close ($1)" window_gone '^监视工具$' "$box"
}
save_as() {  # save_as WHAT TITLE-PATTERN PATH: the save dialog of WHAT takes PATH, and its box is closed
    wait_for "the $1 save dialog" window_appears "$2"
    focus "$found_window"
    xdotool type --delay 10 "$3"
    xdotool key --clearmodifiers Return
    close_message_box "$1"
}
taken() { [ ! -e "$home/msg.txt" ]; }
swipe() {  # swipe ID NAME SEX NATION TIME
    "$standin" swipe --home "$home" --id-number "$1" --name "$2" --sex "$3" --nation "$4" \
        --device "$device" --verify-result 正常 --door-state 1 --door-number 1 --swipe-time "$5"
    wait_for "the monitor to take the swipe of $1" taken
}

swipe "$id_b" 李四 女 回 "$time_b"
swipe "$id_a" 张三 男 汉 "$time_a"
log "two swipes taken"

# A second monitor started on the same home says why it ends and ends (exit 0); the first goes
# on taking the swipes, all of them.
QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME='' SDL_AUDIODRIVER=dummy \
    "$monitor" --home "$home" >"$work/second.log" 2>&1 &
second_pid=$!
pids+=("$second_pid")
second_box() { box=$(xdotool search --all --onlyvisible --pid $second_pid --name '^监视工具$' 2>/dev/null | head -n 1) && [ -n "$box" ]; }
wait_for "the second monitor's message box" second_box
second_ended() { ! kill -0 $second_pid 2>/dev/null; }
# A process that has just mapped its first window may not take the first key yet: Return again
# until the box is gone (it is the process's only window).
close_second_box() {
    second_ended && return 0
    focus "$box"
    xdotool key --clearmodifiers Return
    sleep 0.3
    second_ended
}
wait_for "the second monitor to end" close_second_box
wait $second_pid || fail "the second monitor ended with status $?"
kill -0 $monitor_pid 2>/dev/null || fail "the second start ended the first monitor"
log "a second monitor on the home ended and left the first running"

# --- the operator ---------------------------------------------------------------------------

# Alt+O: the door, through the service's pipe; the state goes into the database.
focus_main
xdotool key --clearmodifiers alt+o
wait_for "the door frame at the pipe" nonempty "$work/pipe.log"
state_is_2() { [ "$(psql_in "$database" "SELECT door_state FROM swipe WHERE id_number = '$id_a'")" = 2 ]; }
wait_for "door_state 2 in the database" state_is_2
log "door opened"

# The memo, typed into its box and saved.
click_control 1025
xdotool type --delay 30 "$memo"
click_control 1026
memo_saved() { [ "$(psql_in "$database" "SELECT memo FROM swipe WHERE id_number = '$id_a'")" = "$memo" ]; }
wait_for "the memo in the database" memo_saved
log "memo saved"

# The two list buttons.
click_control 1023
close_message_box "white list"
click_control 1024
close_message_box "black list"
log "lists written"

# The export, through its shortcut, the file name typed into the save dialog.
export_file=$work/out/records.txt
# From the memo box, where the operator's focus is: the shortcut must not be a text box's own key.
focus_main
click_control 1025
xdotool key --clearmodifiers ctrl+shift+e
save_as export 'Save|保存|另存' "$export_file"
log "exported"

focus_main
import -window "$main" "$out_dir/e2e-monitor.png"

# Enter and Esc in the memo box leave the monitor running (they once ended it).
click_control 1025
xdotool key --clearmodifiers Return Escape KP_Enter
sleep 0.5
kill -0 $monitor_pid 2>/dev/null || fail "Enter or Esc in the memo box ended the monitor"
xdotool search --all --onlyvisible --pid $monitor_pid --name '^监视工具' >/dev/null \
    || fail "the main window went away after Enter or Esc"
log "Enter and Esc in the memo box leave the monitor running"

# A memo typed before a swipe is saved on the person it was typed for: the new swipe waits while
# the memo box holds unsaved typing, and Alt+S saves it for the swipe shown.
click_control 1025
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "note for a"
id_c=330103197003034567
"$standin" swipe --home "$home" --id-number "$id_c" --name 王五 --sex 男 --nation 汉 \
    --device "$device" --verify-result 正常 --door-state 1 --door-number 1 --swipe-time "$time_a"
wait_for "the monitor to take the swipe of $id_c" taken
xdotool key --clearmodifiers alt+s
second_memo() { [ "$(psql_in "$database" "SELECT memo FROM swipe WHERE id_number = '$id_a'")" = "note for a" ]; }
wait_for "the memo typed before the swipe on $id_a" second_memo
xdotool key --clearmodifiers Escape
log "a memo typed before a swipe saved on its own person"

# After 50 swipes the newest row is wholly in the list's sight.  Rows 48 and 50 are black-list
# swipes: their category stripe (#C62828) is drawn at the start of each row, selected or not,
# so the stripe of the last row is as tall as the other only when nothing hides part of it.
for i in $(seq 1 50); do
    verify=正常
    if [ "$i" -eq 48 ] || [ "$i" -eq 50 ]; then verify=黑名单; fi
    "$standin" swipe --home "$home" --id-number "$(printf '4401011980%08d' "$i")" --name "访客$i" \
        --sex 男 --nation 汉 --device "$device" --verify-result "$verify" --door-state 1 \
        --swipe-time "$time_a"
    wait_for "the monitor to take swipe $i" taken
done
sleep 0.5
import -window "$main" "$work/after-50.png"
stripe_bands() {  # the y ranges of the stripe colour down the list's first pixels
    convert "$work/after-50.png" -crop "1x10000+23+0" +repage txt:- 2>/dev/null |
        awk -F'[,:]' '/#C62828/ { y = $2 + 0; if (y != last + 1) { if (n) print start, last; start = y; n++ } last = y }
                       END { if (n) print start, last }'
}
mapfile -t bands < <(stripe_bands)
[ "${#bands[@]}" -eq 2 ] || fail "expected two black-list stripes in the list, found ${#bands[@]}: ${bands[*]}"
read -r top_a bottom_a <<<"${bands[0]}"
read -r top_b bottom_b <<<"${bands[1]}"
[ $((bottom_b - top_b)) -eq $((bottom_a - top_a)) ] && [ $((bottom_a - top_a)) -ge 10 ] \
    || fail "the newest row is cut: stripes ${bands[*]}"
cp "$work/after-50.png" "$out_dir/e2e-after-50.png"
log "the newest row in sight after 50 swipes (rows at ${bands[*]})"

# Find in today's list, then the evidence export of what was found: Ctrl+F, a part of the last
# visitor's ID number, Ctrl+Shift+R with the folder typed into the save dialog.
focus_main
xdotool key --clearmodifiers ctrl+f
xdotool type --delay 30 "00000050"
report=$work/out/report
xdotool key --clearmodifiers ctrl+shift+r
save_as report 'Save|保存|另存|报告' "$report"
focus_main
xdotool key --clearmodifiers Escape # the search box: emptied and put away
log "found and exported as a report"

# A special-role swipe opens the alert; its note and its seconds go into the operators' record.
"$standin" swipe --home "$home" --id-number 510101197505050055 --name 赵六 --sex 男 --nation 汉 \
    --device "$device" --verify-result 重点人员 --door-state 1 --swipe-time "$time_a"
wait_for "the alert window" window_appears '^异常信息提示$'
alert=$found_window
focus "$alert"
sleep 1.2 # the alert takes no key or click in its first second
xdotool mousemove --sync --window "$alert" 332 326 click 1 # the note box beside "确定"
xdotool type --delay 30 "guard told"
xdotool key --clearmodifiers Return
wait_for "the alert to close" window_gone '^异常信息提示$' "$alert"
log "alert acknowledged"

# The operator closes the window with its close box (Alt+F4); the program ends.  There is no
# window manager here to turn either into the window's close request: the script sends it.
python3 "$source_dir/tests/e2e/close_window.py" "$main" || fail "cannot ask the window to close"
monitor_ended() { ! kill -0 $monitor_pid 2>/dev/null; }
wait_for "the monitor to end" monitor_ended
wait $monitor_pid || fail "the monitor ended with status $?"

# --- the world afterwards ---------------------------------------------------------------------

errors=0
check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then
        echo "ok    $what"
    else
        echo "WRONG $what"
        errors=$((errors + 1))
    fi
}
gbk_of() { printf '%b' "$1" | iconv -f UTF-8 -t GBK; }
same_bytes() { cmp -s "$1" "$2"; }

# The pipe server's record: one request for the device of the swipe, door 1, 3000 ms.
frame=$(sed -n 's/.*"frame":"\([0-9a-f]*\)".*/\1/p' "$work/pipe.log")
check "one door frame at the pipe" test "$(wc -l <"$work/pipe.log")" -eq 1
check "the pipe frame" test "$frame" = "55555555555555555555555555555555ffffffffffffffffffffffff1000000301012c41"
check "the device address in the request" grep -q '"address":"127.0.0.1:6000"' "$work/pipe.log"

# The rows: the shown swipe marked and annotated (the second memo replaced the first), the
# other untouched.
rows=$(psql_in "$database" "SELECT id_number || '|' || COALESCE(door_state, '-') || '|' || COALESCE(memo, '-') FROM swipe ORDER BY swipe_time")
check "the database rows" test "$rows" = "$id_b|-|-
$id_a|2|note for a"

# The list files: a line break, then the entry with the time of the click.
entry="\r\n$id_a=张三#$id_a#男#汉#$id_a########$id_a########\t;"
for list in 白名单 黑名单; do
    file="$home/$list.txt"
    gbk_of "$entry" >"$work/expected-prefix"
    prefix_size=$(stat -c %s "$work/expected-prefix")
    check "$list.txt begins with the entry" cmp -s -n "$prefix_size" "$file" "$work/expected-prefix"
    check "$list.txt ends with the time" \
        bash -c "tail -c 19 '$file' | grep -Eqx '[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'"
    check "$list.txt holds one entry" test "$(stat -c %s "$file")" -eq $((prefix_size + 19))
done

# The export: the six columns of both rows, CR LF, and the photos of the rows.
header="时间\t设备信息\t姓名\t性别\t民族\t验证结果\r\n"
gbk_of "$header$time_b\t$device\t李四\t女\t回\t正常\r\n$time_a\t$device\t张三\t男\t汉\t正常\r\n" \
    >"$work/expected-export"
check "the export file" same_bytes "$export_file" "$work/expected-export"
check "the photo of $id_a in the export folder" same_bytes "$export_file-image/$id_a.bmp" "$home/img/$id_a.bmp"
check "the photo of $id_b in the export folder" same_bytes "$export_file-image/$id_b.bmp" "$home/img/$id_b.bmp"

# The operators' record, in the database (the sample statements set insertaudit).
actions=$(psql_in "$database" "SELECT action || '|' || result FROM audit ORDER BY id")
for expected in 'door-opened|done' 'memo-saved|done' 'white-list|done' 'black-list|done' \
    'export|done' 'export-report|done' 'alert-ack|done'; do
    check "the operators' record holds $expected" grep -qxF "$expected" <<<"$actions"
done
ack=$(psql_in "$database" "SELECT id_number || '|' || note || '|' || (seconds >= 0)::text FROM audit WHERE action = 'alert-ack'")
check "the acknowledgement's person, note and seconds ($ack)" test "$ack" = "510101197505050055|guard told|true"
check "vantor-admin audit prints the record" \
    bash -c "'$admin' audit --home '$home' --json | grep -c '\"action\":\"memo-saved\"' | grep -qx 2"

# The report: the one row found, and a manifest that holds until a byte of it changes.
check "the report holds the row found" \
    bash -c "grep -c 440101198000000050 '$report/records.csv' | grep -qx 1 && [ \$(grep -c 4401011980 '$report/records.csv') -eq 1 ]"
check "the report verifies" "$admin" verify-export "$report"
check "sha256sum agrees" bash -c "cd '$report' && sha256sum --quiet -c SHA256SUMS"
chmod u+w "$report/index.html" # the export is left read-only
printf 'X' | dd of="$report/index.html" bs=1 seek=0 conv=notrunc 2>/dev/null
check "a changed byte fails the check" bash -c "! '$admin' verify-export '$report' >/dev/null"

# The screenshot: the window's size, with more than a handful of colours (texts and the photo).
check "the screenshot" test -s "$out_dir/e2e-monitor.png"
colours=$(identify -format '%k' "$out_dir/e2e-monitor.png" 2>/dev/null || echo 0)
check "the screenshot shows more than a blank window ($colours colours)" test "$colours" -gt 16

if [ $errors -ne 0 ]; then
    echo "monitor log:"
    tail -n 40 "$work/monitor.log"
    fail "$errors checks"
fi
log "passed; screenshot $out_dir/e2e-monitor.png"
