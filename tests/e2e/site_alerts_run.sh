#!/usr/bin/env bash
# The site's alerts on a real X display (Xvfb), from outside: two monitors, "east" and "north",
# each on a home of its own, one PostgreSQL database on a server of the run's own (scripts/
# pg-server; stopping the shared test server would fail the tests beside this one); east reaches
# it through the tests' TCP relay, which the run cuts and mends:
#   - a special-role swipe at east opens its alert at east and at north, and north's alert names
#     east (window title as always);
#   - at north, Return pressed at once does nothing (the alert's first second); after it, Return
#     acknowledges the alert, which then closes at east; both operators' records say who handled
#     it, where and how;
#   - the database cut off from east: east's own alert opens at once all the same, north's alert
#     does not reach east; the database back: north's alert opens at east and east's at north;
#   - the server stopped: each desk's own alert opens at once, the other's does not; the server
#     started again: each desk's alert opens at the other.
#
# usage: site_alerts_run.sh MONITOR STANDIN ADMIN RELAY SOURCE_DIR OUT_DIR
# Exit 0 passed, 1 failed, 77 skipped (no PostgreSQL server given).
set -euo pipefail

[ $# -eq 6 ] || { echo "usage: $0 MONITOR STANDIN ADMIN RELAY SOURCE_DIR OUT_DIR" >&2; exit 2; }
monitor=$1
standin=$2
admin=$3
relay=$4
source_dir=$5
out_dir=$6

if [ -z "${VANTOR_PG_CONNECTION:-}" ]; then
    echo "SKIPPED: VANTOR_PG_CONNECTION is not set; scripts/test starts a PostgreSQL server and" \
        "sets it (or: export VANTOR_PG_CONNECTION=\$(scripts/pg-server start DIR))"
    exit 77
fi
for tool in Xvfb xdotool import psql; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (run scripts/setup)"; exit 1; }
done

export LANG=C.UTF-8 LC_ALL=C.UTF-8
step_timeout=20   # seconds an expected event may take
outage_timeout=60 # ... once the database is back (the lanes give up on what hung first)

work=$(mktemp -d /tmp/vantor-site-e2e-XXXXXX)
mkdir -p "$out_dir"
rm -rf "$out_dir/site-e2e-failed"
printf 'leak:psqlodbca.so\nleak:libdbus-1.so\nleak:libpq.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
log() { echo "[$(date +%T)] $*"; }
fail() {
    echo "FAILED: $*"
    exit 1
}

# The run's own server, in a folder the postgres account can pass through.
pg_parent=$(mktemp -d /tmp/vantor-site-pg.XXXXXX)
chmod 711 "$pg_parent"
pg_server() { bash "$source_dir/scripts/pg-server" "$1" "$pg_parent/pg"; }
VANTOR_PG_CONNECTION=$(pg_server start) || { rm -rf "$pg_parent"; fail "scripts/pg-server start"; }

conn_field() { tr ';' '\n' <<<"$VANTOR_PG_CONNECTION" | sed -n "s/^$1=//p" | head -n 1; }
pg_host=$(conn_field Server)
pg_port=$(conn_field Port)
pg_user=$(conn_field Uid)
pg_base=$(conn_field Database)
export PGPASSWORD
PGPASSWORD=$(conn_field Pwd)
database="vantor_site_$$_$(date +%s)"
psql_in() {
    PGCLIENTENCODING=UTF8 psql -X -q -At -v ON_ERROR_STOP=1 -h "$pg_host" -p "$pg_port" \
        -U "$pg_user" -d "$1" -c "$2"
}

pids=()
database_made=
exec 7>/dev/null
cleanup() {
    local status=$? i
    if [ $status -ne 0 ]; then
        mkdir -p "$out_dir/site-e2e-failed"
        [ -z "${DISPLAY:-}" ] || import -window root "$out_dir/site-e2e-failed/display.png" 2>/dev/null || true
    fi
    exec 7>&-
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    if [ -n "$database_made" ]; then
        if [ $status -ne 0 ]; then
            psql_in "$database" "SELECT * FROM site_alert" >"$work/site-alert-rows.txt" 2>&1 || true
            psql_in "$database" "SELECT * FROM audit" >"$work/audit-rows.txt" 2>&1 || true
        fi
    fi
    pg_server stop >/dev/null 2>&1 || true
    rm -rf "$pg_parent"
    if [ $status -ne 0 ]; then
        cp -r "$work/." "$out_dir/site-e2e-failed/" 2>/dev/null || true
        echo "the run's homes, logs and a picture of the display: $out_dir/site-e2e-failed"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

psql_in postgres "CREATE DATABASE $database TEMPLATE template0 ENCODING 'UTF8'" >/dev/null
database_made=1
direct=${VANTOR_PG_CONNECTION/Database=$pg_base;/Database=$database;}
[ "$direct" != "$VANTOR_PG_CONNECTION" ] || fail "no Database= in the connection string"

# The relay stands between east and the server; its commands come through a FIFO.
mkfifo "$work/relay.in"
"$relay" "$pg_port" <"$work/relay.in" >"$work/relay.out" 2>"$work/relay.err" &
pids+=($!)
exec 7>"$work/relay.in"
wait_for() {
    local what=$1 limit=$2 deadline
    deadline=$((SECONDS + limit))
    shift 2
    until "$@"; do
        [ $SECONDS -lt $deadline ] || fail "timed out waiting for $what"
        sleep 0.1
    done
}
nonempty() { [ -s "$1" ]; }
wait_for "the relay" "$step_timeout" nonempty "$work/relay.out"
relay_port=$(head -n 1 "$work/relay.out")
through=${direct/Port=$pg_port;/Port=$relay_port;}
log "database $database on $pg_host:$pg_port, east through the relay on port $relay_port"

home_east=$work/east
home_north=$work/north
for side in east north; do
    home=$work/$side
    mkdir -p "$home/img" "$home/tmp"
    dbstr=$direct
    [ "$side" = north ] || dbstr=$through
    {
        cat "$source_dir/sql/postgresql/statements.ini"
        echo "dbstr=$dbstr"
        printf '[site]\ndesk=%s\nshare-alerts=1\nalert-poll=300\n' "$side"
        printf '[data]\nenable-sound=0\nspecial-role-strings=重点\n'
        printf '[options]\ndb-timeout=2\n'
    } >"$home/config.ini"
done
"$admin" db-init --schema "$source_dir/sql/postgresql/schema.sql" --home "$home_north" \
    >"$work/db-init.log" 2>&1 || { cat "$work/db-init.log"; fail "db-init"; }
"$admin" check --home "$home_north" >"$work/check.log" 2>&1 || true
grep -q "site-alerts\|the site's alerts would be heard" "$work/check.log" \
    || { cat "$work/check.log"; fail "vantor-admin check says nothing of the site's alerts"; }
grep -q "the site's alerts would be heard: desk \"north\"" "$work/check.log" \
    || { cat "$work/check.log"; fail "vantor-admin check: the site's alerts would not be heard"; }

Xvfb -displayfd 5 -noreset -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for "Xvfb" "$step_timeout" nonempty "$work/display"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
log "display $DISPLAY"

start_monitor() {  # start_monitor SIDE: the pid in $started
    QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME='' SDL_AUDIODRIVER=dummy \
        "$monitor" --home "$work/$1" >"$work/$1.log" 2>&1 &
    started=$!
    pids+=("$started")
    timeout $step_timeout xdotool search --all --sync --onlyvisible --pid "$started" --name '^监视工具' \
        >/dev/null || fail "the $1 monitor window did not appear"
}
start_monitor east
east=$started
start_monitor north
north=$started
log "monitors east ($east) and north ($north)"

# The alert windows of a monitor, one a line.  An alert is known by its title "异常信息提示" when
# it opens; the people count retitles it after 3 s, so the windows seen once are remembered and
# listed while they stay visible.
touch "$work/alert-windows"
alerts_of() {
    local w
    for w in $(xdotool search --all --onlyvisible --pid "$1" --name '^异常信息提示$' 2>/dev/null); do
        grep -qx "$1 $w" "$work/alert-windows" || echo "$1 $w" >>"$work/alert-windows"
    done
    for w in $(sed -n "s/^$1 //p" "$work/alert-windows"); do
        xdotool search --all --onlyvisible --pid "$1" --name '.' 2>/dev/null | grep -x "$w" || true
    done
}
count_is() { [ "$(alerts_of "$1" | grep -c .)" -eq "$2" ]; }
has_focus() {
    xdotool windowfocus "$1" 2>/dev/null || return 1
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}
visible() { alerts_of "$2" | grep -qx "$1"; }
gone() { ! visible "$1" "$2"; }
device="北门入口-127.0.0.1:6000"
special() {  # special SIDE ID TIME
    "$standin" swipe --home "$work/$1" --id-number "$2" --name 赵六 --sex 男 --nation 汉 \
        --device "$device" --verify-result 重点人员 --fugitive-category 甲类 --swipe-time "$3"
}

# --- raised at east, handled at north ---------------------------------------------------------

special east 510101197505050055 "$(date '+%Y-%m-%d %H:%M:%S')"
wait_for "east's own alert" "$step_timeout" count_is "$east" 1
wait_for "east's alert at north" "$step_timeout" count_is "$north" 1
alert_east=$(alerts_of "$east")
alert_north=$(alerts_of "$north")
import -window "$alert_north" "$out_dir/site-alert-at-north.png" 2>/dev/null || true
log "east's alert opened at east and at north"

# Return at once: the alert's first second takes no key (focusing it starts its second anew).
wait_for "the keyboard focus on north's alert" "$step_timeout" has_focus "$alert_north"
xdotool key --clearmodifiers Return
sleep 0.4
visible "$alert_north" "$north" || fail "Return in the alert's first second acknowledged it"
sleep 1
xdotool key --clearmodifiers Return
wait_for "north's alert to close" "$step_timeout" gone "$alert_north" "$north"
wait_for "east's alert to close when north handled it" "$step_timeout" gone "$alert_east" "$east"
log "acknowledged at north after its first second; closed at east"

me=$(id -un)
acks() { psql_in "$database" "SELECT desk || '|' || operator_account || '|' || reason FROM audit WHERE action = 'alert-ack' AND id_number = '$1' ORDER BY id"; }
both_recorded() { [ "$(acks 510101197505050055 | grep -c .)" -eq 2 ]; }
wait_for "both records of the acknowledgement" "$step_timeout" both_recorded
records=$(acks 510101197505050055)
grep -q "^north|$me|how=enter-key; raised-at=east" <<<"$records" \
    || fail "north's record of its acknowledgement: $records"
grep -q "^east|$me|how=elsewhere; handled-at=north; handled-by=$me" <<<"$records" \
    || fail "east's record of north's acknowledgement: $records"
log "both records name who handled it and where"

# --- the database cut off from east ------------------------------------------------------------

echo cut >&7
special north 330103197003034567 "$(date '+%Y-%m-%d %H:%M:%S')"
wait_for "north's own alert" "$step_timeout" count_is "$north" 1
special east 440101198001010011 "$(date '+%Y-%m-%d %H:%M:%S')"
wait_for "east's own alert while its database is cut off" 5 count_is "$east" 1
sleep 3
count_is "$east" 1 || fail "north's alert reached east through a cut"
import -window root "$out_dir/site-alerts-outage.png" 2>/dev/null || true
log "cut off: east's own alert opened at once; north's did not reach it"

echo mend >&7
wait_for "north's alert at east once the database is back" "$outage_timeout" count_is "$east" 2
wait_for "east's alert at north once the database is back" "$outage_timeout" count_is "$north" 2
rows=$(psql_in "$database" "SELECT kind || '|' || desk || '|' || COALESCE(id_number, '') FROM site_alert ORDER BY id")
for expected in 'alert|east|510101197505050055' 'ack|north|' 'alert|north|330103197003034567' \
    'alert|east|440101198001010011'; do
    grep -qxF "$expected" <<<"$rows" || fail "site_alert lacks $expected: $rows"
done
import -window root "$out_dir/site-alerts-after-outage.png" 2>/dev/null || true
log "the database back: no alert lost"

# --- the server stopped and started again -----------------------------------------------------

pg_server halt >/dev/null
special east 620102198203030033 "$(date '+%Y-%m-%d %H:%M:%S')"
special north 210202199004040044 "$(date '+%Y-%m-%d %H:%M:%S')"
wait_for "east's own alert while the server is stopped" 5 count_is "$east" 3
wait_for "north's own alert while the server is stopped" 5 count_is "$north" 3
sleep 2
count_is "$east" 3 || fail "an alert reached east while the server was stopped"
count_is "$north" 3 || fail "an alert reached north while the server was stopped"
log "server stopped: each desk's own alert opened at once"

pg_server resume >/dev/null
wait_for "north's alert at east once the server is up" "$outage_timeout" count_is "$east" 4
wait_for "east's alert at north once the server is up" "$outage_timeout" count_is "$north" 4
rows=$(psql_in "$database" "SELECT kind || '|' || desk || '|' || COALESCE(id_number, '') FROM site_alert ORDER BY id")
for expected in 'alert|east|620102198203030033' 'alert|north|210202199004040044'; do
    grep -qxF "$expected" <<<"$rows" || fail "site_alert lacks $expected: $rows"
done
log "server started again: no alert lost"
log "passed"
