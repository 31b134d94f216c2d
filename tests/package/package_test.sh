#!/usr/bin/env bash
# The Debian package as a desk gets it.
#
#   package_test.sh build BUILD_DIR                     makes the package from this build (cpack),
#                                                       as scripts/package does after building
#   package_test.sh lintian BUILD_DIR                   lintian reports no error
#   package_test.sh contents BUILD_DIR                  the files and dependencies a desk needs,
#                                                       and nothing of the tests
#   package_test.sh installed BUILD_DIR SOURCE_DIR STANDIN
#                                                       a copy unpacked into a throwaway root
#                                                       starts, shows --version, lays out its
#                                                       config.ini, passes vantor-admin check on
#                                                       the demo's home and takes the demo's first
#                                                       swipe
set -euo pipefail

mode=$1
build=$2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/vantor-monitor_${version}_$(dpkg --print-architecture).deb

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# wait_for WHAT COMMAND...: up to 20 s until COMMAND succeeds.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 200); do
        if "$@" 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    fail "no $what within 20 s"
}

case "$mode" in
build)
    cd "$build"
    cpack -G DEB >cpack-test.log 2>&1 || { cat cpack-test.log >&2; fail "cpack"; }
    [ -f "$deb" ] || fail "cpack made no $deb"
    echo "made $deb"
    ;;

lintian)
    command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup installs it)"
    # Lintian leaves its cache files (mldbm-*) in the temporary folder: give it one of its own.
    lintian_tmp=$(mktemp -d /tmp/vantor-lintian.XXXXXX)
    trap 'rm -rf "$lintian_tmp"' EXIT
    # Every tag is printed; errors fail the test.
    TMPDIR=$lintian_tmp lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"
    echo "lintian: no errors"
    ;;

contents)
    files=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for f in ./usr/bin/vantor-monitor ./usr/bin/vantor-admin \
        ./usr/share/applications/vantor-monitor.desktop \
        ./usr/share/icons/hicolor/scalable/apps/vantor-monitor.svg \
        ./usr/share/vantor-monitor/autostart/vantor-monitor.desktop \
        ./usr/share/vantor-monitor/config.ini.sample \
        ./usr/share/vantor-monitor/sql/postgresql/schema.sql \
        ./usr/share/vantor-monitor/sql/postgresql/statements.ini \
        ./usr/share/vantor-monitor/sql/sqlite/schema.sql \
        ./usr/share/vantor-monitor/sql/sqlite/statements.ini \
        ./usr/share/man/man1/vantor-monitor.1.gz ./usr/share/man/man1/vantor-admin.1.gz \
        ./usr/share/doc/vantor-monitor/copyright ./usr/share/doc/vantor-monitor/changelog.gz; do
        grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
    done
    # Nothing of the tests, the stand-ins, the benchmarks or the build.
    if grep -iE 'standin|wltrs|bench|test|\.a$|\.h$|/include/|/usr/local' <<<"$files"; then
        fail "the package holds files a desk does not need"
    fi

    depends=$(dpkg-deb -f "$deb" Depends)
    for p in libqt6widgets6 qt6-qpa-plugins libace- libodbc2 libsqliteodbc odbcinst \
        libsdl2-mixer-2.0-0 fonts-wqy-microhei adduser qt6-translations-l10n; do
        grep -qF "$p" <<<"$depends" || fail "Depends lacks $p: $depends"
    done
    # Run-time packages only.
    if grep -E -- '-dev( |,|$)|cmake|g\+\+|googletest|gtest|lintian|xvfb|postgresql( |,|$)' \
        <<<"$depends"; then
        fail "Depends names build or test packages: $depends"
    fi
    grep -qF odbc-postgresql <<<"$(dpkg-deb -f "$deb" Recommends)" \
        || fail "odbc-postgresql is not recommended"

    postinst=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst)
    grep -q 'addgroup --system "$group"' <<<"$postinst" || fail "postinst makes no group"
    grep -q '^site=/var/lib/vantor-monitor$' <<<"$postinst" || fail "postinst makes no site folder"
    grep -q '^group=vantor$' <<<"$postinst" || fail "postinst names no group"
    for entry in ./usr/share/applications/vantor-monitor.desktop \
        ./usr/share/vantor-monitor/autostart/vantor-monitor.desktop; do
        text=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "$entry")
        grep -qx 'Exec=vantor-monitor --home /var/lib/vantor-monitor' <<<"$text" \
            || fail "$entry does not start the monitor on the site folder"
        grep -qx 'Path=/var/lib/vantor-monitor' <<<"$text" \
            || fail "$entry does not start the monitor in the site folder"
    done
    echo "contents: what a desk needs"
    ;;

installed)
    source_dir=$3
    standin=$4
    root=$(mktemp -d /tmp/vantor-deb.XXXXXX)
    pids=()
    cleanup() {
        for pid in "${pids[@]}"; do
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        done
        rm -rf "$root"
    }
    trap cleanup EXIT
    dpkg-deb -x "$deb" "$root"
    bin=$root/usr/bin
    share=$root/usr/share/vantor-monitor

    # The unpacked programs run on the system's libraries, with no path into the build.
    if readelf -d "$bin/vantor-monitor" "$bin/vantor-admin" | grep -E 'R(UN)?PATH'; then
        fail "an installed program carries a run path"
    fi
    [ "$("$bin/vantor-monitor" --version)" = "vantor-monitor $version" ] || fail "monitor --version"
    [ "$("$bin/vantor-admin" --version)" = "vantor-admin $version" ] || fail "admin --version"
    "$bin/vantor-monitor" --help | grep -q -- '--home DIR' || fail "monitor --help"

    export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy

    # A first start lays config.ini out from the sample installed beside the program.
    first=$root/first-home
    mkdir "$first"
    "$bin/vantor-monitor" --home "$first" >"$root/first.log" 2>&1 &
    pids+=($!)
    wait_for "handle in the laid-out config.ini" grep -q '^handle=' "$first/config.ini"
    grep -q '首次启动' "$root/first.log" || fail "the first start did not say so: $(cat "$root/first.log")"
    grep -qxF "$(grep '^loadstr=' "$share/config.ini.sample")" "$first/config.ini" \
        || fail "config.ini is not the sample"

    # With the installed statements and schema.
    # The demo's home, as the package's site folder: shared by a group (set-group-ID).
    home=$root/var/lib/vantor-monitor
    mkdir -p "$home/img" "$home/sounds" "$home/people/photos"
    chmod 2775 "$home"
    {
        cat "$source_dir/demo/config.ini"
        cat "$share/sql/sqlite/statements.ini"
        echo "dbstr=Driver=SQLite3;Database=$home/swipes.db"
    } >"$home/config.ini"
    "$bin/vantor-admin" db-init --schema "$share/sql/sqlite/schema.sql" --home "$home" >/dev/null \
        || fail "db-init with the installed schema"
    for sound in normal black unknown; do
        sox -n -r 8000 -c 1 -b 16 "$home/sounds/$sound.wav" synth 0.1 sine 440
    done
    # The demo's first person, with an invented photo.
    grep -v '^#' "$source_dir/demo/people.txt" | head -n 2 >"$home/people/first.txt"
    photo=$(tail -n 1 "$home/people/first.txt" | awk -F'\t' '{print $NF}')
    convert -size 102x126 xc:'#e8eef5' -fill '#2f5d8a' -draw 'circle 51,46 51,20' \
        "$home/people/$photo"

    "$standin" pipe-serve --home "$home" --log "$home/pipe.jsonl" 2>"$root/serve.err" &
    pids+=($!)
    wait_for "pipe server" grep -q serving "$root/serve.err"
    (cd "$home" && exec "$bin/vantor-monitor" --home "$home") >"$root/monitor.log" 2>&1 &
    monitor=$!
    pids+=($monitor)
    wait_for "published handle" grep -qx "handle=$monitor" "$home/config.ini"

    "$bin/vantor-admin" check --home "$home" >"$root/check.txt" \
        || { cat "$root/check.txt" >&2; fail "vantor-admin check finds errors on the demo's home"; }

    "$standin" feed --home "$home" --people "$home/people/first.txt" --count 1 --timeout 20000 \
        >"$root/feed.log" 2>&1 || { cat "$root/feed.log" >&2; fail "the monitor did not take the swipe"; }
    wait_for "the swipe taken whole" \
        bash -c "[ ! -e '$home/msg.txt' ] && [ -d '$home/tmp' ] && [ -z \"\$(ls -A '$home/tmp')\" ]"
    [ -f "$home/img/$(tail -n 1 "$home/people/first.txt" | awk -F'\t' '{print $6}').jpg" ] \
        || fail "the swipe's photo is not in img/"
    kill -0 "$monitor" || fail "the monitor ended: $(cat "$root/monitor.log")"
    # What the monitor made in the shared folder, the group's other members can write too.
    [ -n "$(find "$home/tmp" -maxdepth 0 -perm -g+w)" ] \
        || fail "the monitor made tmp/ without group write access: $(stat -c %A "$home/tmp")"
    if grep -q 'ERROR' "$root/monitor.log"; then
        fail "the monitor reports errors: $(cat "$root/monitor.log")"
    fi
    echo "installed copy: version $version, config.ini laid out, check clean, first swipe taken"
    ;;

*)
    echo "usage: package_test.sh build|lintian|contents|installed BUILD_DIR [SOURCE_DIR STANDIN]" >&2
    exit 2
    ;;
esac
