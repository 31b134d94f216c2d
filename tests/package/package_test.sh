#!/usr/bin/env bash
# The Debian package as a desk gets it.
#
#   package_test.sh build BUILD_DIR                     makes the package from this build (cpack),
#                                                       as scripts/package does after building
#   package_test.sh lintian BUILD_DIR                   lintian reports no error
#   package_test.sh contents BUILD_DIR                  the files and dependencies a desk needs,
#                                                       and nothing of the tests
#   package_test.sh scripts BUILD_DIR                   the maintainer scripts, run on a throwaway
#                                                       root against a "${member[@]}" of the site's group
#                                                       who plants links at every name they touch
#                                                       and races them: no file outside the site
#                                                       changes; remove and purge keep the records
#   package_test.sh installed BUILD_DIR SOURCE_DIR STANDIN
#                                                       a copy unpacked into a throwaway root
#                                                       starts, shows --version, lays out its
#                                                       config.ini, passes vantor-admin check on
#                                                       the demo's home and takes the demo's first
#                                                       swipe, run by members of the site's group;
#                                                       root and accounts outside the group are
#                                                       turned away
#
# The scripts and installed modes need root (to give folders to a group and to act as its
# members); they act as uid 65534 with a group id that names no group on the machine, so the
# machine's accounts and groups are never touched.
set -euo pipefail

mode=$1
build=$2
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/vantor-monitor_${version}_$(dpkg --print-architecture).deb

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The site's group of the tests and its members: ids no account or group of the machine holds.
site_gid=47011
member_uid=65534
# "${member[@]}" COMMAND...: runs COMMAND as a "${member[@]}" of the site's group; "${outsider[@]}": as an
# account outside it.  setpriv runs the command in its own process (a background job's $! is the
# command's), and both keep the test's creation mask, so what the programs make shows their own.
member=(setpriv --reuid=$member_uid --regid=65534 --groups=$site_gid)
outsider=(setpriv --reuid=$member_uid --regid=65534 --clear-groups)

need_root() {
    if [ "$(id -u)" != 0 ]; then
        echo "SKIPPED: needs root to give folders to a group and to act as its members"
        exit 77
    fi
}

# owner_and_mode PATH: "uid:gid mode" of the entry itself.
owner_and_mode() { stat -c '%u:%g %a' "$1"; }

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
    # The autostart entry starts it for every graphical logon: --autostart lets the monitor end
    # quietly for an account outside the site's group.
    for entry in ./usr/share/applications/vantor-monitor.desktop:'' \
        ./usr/share/vantor-monitor/autostart/vantor-monitor.desktop:' --autostart'; do
        option=${entry#*:}
        entry=${entry%%:*}
        text=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "$entry")
        grep -qx "Exec=vantor-monitor$option --home /var/lib/vantor-monitor" <<<"$text" \
            || fail "$entry does not start the monitor on the site folder"
        grep -qx 'Path=/var/lib/vantor-monitor' <<<"$text" \
            || fail "$entry does not start the monitor in the site folder"
    done
    echo "contents: what a desk needs"
    ;;

scripts)
    need_root
    work=$(mktemp -d /tmp/vantor-scripts.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    chmod 755 "$work"
    mkdir "$work/control"
    dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work/control" ./postinst ./postrm

    # Root's files outside the site that a "${member[@]}" would aim a link at.
    victim=$work/victim
    victim_dir=$work/victim-dir
    # A fresh throwaway root for each case: /var/lib and /etc/xdg/autostart only root writes, and
    # the scripts pointed at them.
    root=""
    site=""
    autostart=""
    fresh_root() {
        root=$(mktemp -d "$work/root.XXXXXX")
        chmod 755 "$root"
        site=$root/var/lib/vantor-monitor
        autostart=$root/etc/xdg/autostart/vantor-monitor.desktop
        mkdir -p "$root/var/lib" "$(dirname "$autostart")"
        rm -rf "$victim" "$victim_dir"
        echo secret >"$victim"
        chmod 600 "$victim"
        mkdir -m 700 "$victim_dir"
        for script in postinst postrm; do
            sed -e "s|^site=.*|site=$site|" -e "s|^group=.*|group=$site_gid|" \
                -e "s|^autostart=.*|autostart=$autostart|" \
                "$work/control/$script" >"$root/$script"
        done
        grep -qx "site=$site" "$root/postinst" || fail "postinst names its site otherwise"
        grep -qx "autostart=$autostart" "$root/postrm" || fail "postrm names the autostart link otherwise"
    }
    # victims_unchanged WHAT: the files outside the site are as they were.
    victims_unchanged() {
        [ "$(owner_and_mode "$victim")" = "0:0 600" ] \
            || fail "$1: the file outside the site became $(owner_and_mode "$victim")"
        [ "$(owner_and_mode "$victim_dir")" = "0:0 700" ] \
            || fail "$1: the folder outside the site became $(owner_and_mode "$victim_dir")"
        [ "$(cat "$victim")" = secret ] || fail "$1: the file outside the site was written"
    }
    # run_script SCRIPT ARGUMENT [PATH_PREFIX]: as dpkg runs it, with a stand-in for addgroup
    # that records what it was asked instead of changing the machine's groups.
    mkdir "$work/tools"
    printf '#!/bin/sh\necho "$*" >>"%s/addgroup.log"\n' "$work" >"$work/tools/addgroup"
    chmod 755 "$work/tools/addgroup"
    run_script() {
        PATH="${3:+$3:}$work/tools:$PATH" sh "$root/$1" "$2"
    }

    # A "${member[@]}" who wins every race on purpose: right after the script makes a folder in the site,
    # and right before it changes the owner or mode of a name there, the "${member[@]}" puts a link to
    # root's file at that name, wherever the member's rights allow it.
    race=$work/race
    mkdir "$race"
    for tool in mkdir chown chmod; do
        real=$(command -v "$tool")
        {
            echo '#!/bin/sh'
            echo 'swap() {'
            echo '    for name in "$@"; do'
            echo "        case \"\$name\" in $work/root.*/var/lib/vantor-monitor*) ;; *) continue ;; esac"
            echo "        ${member[*]} sh -c \\"
            echo "            'mv \"\$1\" \"\$1.moved\" && ln -s \"\$2\" \"\$1\"' sh \"\$name\" \"$victim\" \\"
            echo '            2>/dev/null || true'
            echo '    done'
            echo '}'
            if [ "$tool" = mkdir ]; then
                echo "$real \"\$@\" || exit"
                echo 'swap "$@"'
            else
                echo 'swap "$@"'
                echo "exec $real \"\$@\""
            fi
        } >"$race/$tool"
        chmod 755 "$race/$tool"
    done

    # 1. A fresh install against the racing member: the site and its folders as they should be.
    fresh_root
    rm -f "$work/addgroup.log"
    run_script postinst configure "$race" || fail "postinst configure failed"
    victims_unchanged "a fresh install against a racing member"
    grep -qx -- "--system $site_gid" "$work/addgroup.log" || fail "postinst did not make the group"
    for dir in "$site" "$site/img" "$site/tmp" "$site/stat"; do
        [ -d "$dir" ] && [ ! -L "$dir" ] || fail "postinst did not make the folder $dir"
        [ "$(owner_and_mode "$dir")" = "0:$site_gid 2770" ] \
            || fail "$dir is $(owner_and_mode "$dir"), not root's, the group's, 2770"
    done

    # 2. An upgrade of a site an earlier version left open to every account (2775), where a member
    # planted links at the names the script touches: they are left alone, the site is closed to
    # others, and nothing in it is touched.
    fresh_root
    mkdir -m 2775 "$site"
    chown "0:$site_gid" "$site"
    ln -s "$victim_dir" "$site/img"
    ln -s "$victim" "$site/tmp"
    ln -s "$victim_dir" "$site/stat"
    run_script postinst configure || fail "postinst configure failed on an upgrade"
    victims_unchanged "an upgrade with links at the names of the folders"
    for name in img tmp stat; do
        [ -L "$site/$name" ] || fail "the upgrade replaced the member's $site/$name"
    done
    [ "$(owner_and_mode "$site")" = "0:$site_gid 2770" ] \
        || fail "the upgrade left the site $(owner_and_mode "$site")"

    # 3. A link at the site's own name is left alone.
    fresh_root
    ln -s "$victim_dir" "$site"
    run_script postinst configure || fail "postinst configure failed with a link as the site"
    victims_unchanged "a link at the site's name"
    [ -L "$site" ] || fail "postinst replaced the link at the site's name"

    # 4. Remove takes the autostart link away and leaves the site as it is.
    fresh_root
    run_script postinst configure
    ln -s /usr/share/vantor-monitor/autostart/vantor-monitor.desktop "$autostart"
    "${member[@]}" sh -c "echo record >'$site/audit.log'"
    run_script postrm remove || fail "postrm remove failed"
    [ ! -e "$autostart" ] && [ ! -L "$autostart" ] || fail "remove left the autostart link"
    [ -f "$site/audit.log" ] && [ -d "$site/tmp" ] || fail "remove touched the site"

    # 5. Purge keeps the records where they are and says so; the empty folders the package made
    # go, and a member's link among them stays, never followed.
    fresh_root
    run_script postinst configure
    ln -s /usr/share/vantor-monitor/autostart/vantor-monitor.desktop "$autostart"
    "${member[@]}" sh -c "cd '$site' && echo db >swipes.db && echo record >audit.log && echo x >白名单.txt \
        && mkdir exports && echo row >exports/report.csv && rmdir stat && ln -s '$victim_dir' stat"
    said=$(run_script postrm purge) || fail "postrm purge failed"
    victims_unchanged "a purge with a link among the folders"
    for kept in swipes.db audit.log 白名单.txt exports/report.csv; do
        [ -f "$site/$kept" ] || fail "purge removed $site/$kept"
    done
    [ ! -e "$site/img" ] && [ ! -e "$site/tmp" ] || fail "purge left the empty folders it made"
    [ -L "$site/stat" ] || fail "purge removed the member's link"
    [ "$(grep -c "$site" <<<"$said")" = 1 ] || fail "purge did not say in one line that $site is kept: $said"
    [ ! -L "$autostart" ] || fail "purge left the autostart link"

    # 6. Purge of a site that holds nothing but its empty folders removes it, without a word.
    fresh_root
    run_script postinst configure
    said=$(run_script postrm purge) || fail "postrm purge failed on an empty site"
    [ ! -e "$site" ] || fail "purge left an empty site: $(ls -la "$site")"
    [ -z "$said" ] || fail "purge of an empty site said: $said"
    echo "scripts: no link followed, the site the group's alone, the records kept"
    ;;

installed)
    need_root
    source_dir=$3
    standin=$4
    root=$(mktemp -d /tmp/vantor-deb.XXXXXX)
    chmod 755 "$root"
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
    # The operators' own folder, for what they keep outside the site.
    scratch=$root/operator
    mkdir -m 700 "$scratch"
    chown "$member_uid" "$scratch"
    export HOME=$scratch

    # A first start lays config.ini out from the sample installed beside the program, also where
    # the account may not read /proc/self/exe.
    first=$scratch/first-home
    "${member[@]}" mkdir -m 700 "$first"
    "${member[@]}" "$bin/vantor-monitor" --home "$first" >"$scratch/first.log" 2>&1 &
    pids+=($!)
    wait_for "handle in the laid-out config.ini" grep -q '^handle=' "$first/config.ini"
    grep -q '首次启动' "$scratch/first.log" || fail "the first start did not say so: $(cat "$scratch/first.log")"
    grep -qxF "$(grep '^loadstr=' "$share/config.ini.sample")" "$first/config.ini" \
        || fail "config.ini is not the sample"

    # The site folder as the package's configure script makes it.
    home=$root/var/lib/vantor-monitor
    mkdir -p "$root/var/lib" "$scratch/tools"
    printf '#!/bin/sh\nexit 0\n' >"$scratch/tools/addgroup"
    chmod 755 "$scratch/tools/addgroup"
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst \
        | sed -e "s|^site=.*|site=$home|" -e "s|^group=.*|group=$site_gid|" >"$scratch/postinst"
    PATH="$scratch/tools:$PATH" sh "$scratch/postinst" configure || fail "postinst configure"

    # An operator sets the desk up, with the installed statements and schema (an operator's
    # session keeps its files in the group: umask 007).
    setup() { "${member[@]}" sh -c 'umask 007; exec "$@"' sh "$@"; }
    {
        cat "$source_dir/demo/config.ini"
        cat "$share/sql/sqlite/statements.ini"
        echo "dbstr=Driver=SQLite3;Database=$home/swipes.db"
    } >"$scratch/config.ini"
    setup tee "$home/config.ini" <"$scratch/config.ini" >/dev/null
    setup mkdir -p "$home/sounds" "$home/people/photos"
    "${member[@]}" "$bin/vantor-admin" db-init --schema "$share/sql/sqlite/schema.sql" --home "$home" \
        >/dev/null || fail "db-init with the installed schema"
    for sound in normal black unknown; do
        setup sox -n -r 8000 -c 1 -b 16 "$home/sounds/$sound.wav" synth 0.1 sine 440
    done
    # The demo's first person, with an invented photo.
    grep -v '^#' "$source_dir/demo/people.txt" | head -n 2 >"$scratch/first.txt"
    setup tee "$home/people/first.txt" <"$scratch/first.txt" >/dev/null
    photo=$(tail -n 1 "$home/people/first.txt" | awk -F'\t' '{print $NF}')
    setup convert -size 102x126 xc:'#e8eef5' -fill '#2f5d8a' -draw 'circle 51,46 51,20' \
        "$home/people/$photo"

    # Root does not act on what the group can change; an account outside the group that logs on
    # is left alone.
    if "$bin/vantor-admin" check --home "$home" >"$scratch/root-check.txt" 2>&1; then
        fail "vantor-admin check ran as root on the group's site"
    fi
    grep -q 'as a member of the group' "$scratch/root-check.txt" \
        || fail "root's check did not say whom to run it as: $(cat "$scratch/root-check.txt")"
    if timeout 20 "$bin/vantor-monitor" --home "$home" >"$scratch/root-monitor.txt" 2>&1; then
        fail "the monitor ran as root on the group's site"
    fi
    grep -q 'root' "$scratch/root-monitor.txt" \
        || fail "the monitor did not say why root is refused: $(cat "$scratch/root-monitor.txt")"
    "${outsider[@]}" timeout 20 "$bin/vantor-monitor" --autostart --home "$home" \
        >"$scratch/outsider.txt" 2>&1 || fail "the autostart for an outsider did not end quietly"
    [ "$(grep -c 'not started at logon' "$scratch/outsider.txt")" = 1 ] \
        || fail "the autostart for an outsider said: $(cat "$scratch/outsider.txt")"

    "${member[@]}" "$standin" pipe-serve --home "$home" --log "$scratch/pipe.jsonl" 2>"$scratch/serve.err" &
    pids+=($!)
    wait_for "pipe server" grep -q serving "$scratch/serve.err"
    (cd "$home" && exec "${member[@]}" "$bin/vantor-monitor" --autostart --home "$home") \
        >"$scratch/monitor.log" 2>&1 &
    monitor=$!
    pids+=($monitor)
    wait_for "published handle" grep -qx "handle=$monitor" "$home/config.ini"

    "${member[@]}" "$bin/vantor-admin" check --home "$home" >"$scratch/check.txt" \
        || { cat "$scratch/check.txt" >&2; fail "vantor-admin check finds errors on the demo's home"; }
    if grep -E '^warning' "$scratch/check.txt"; then
        fail "vantor-admin check warns on a fresh site: $(cat "$scratch/check.txt")"
    fi

    "${member[@]}" "$standin" feed --home "$home" --people "$home/people/first.txt" --count 1 \
        --timeout 20000 >"$scratch/feed.log" 2>&1 \
        || { cat "$scratch/feed.log" >&2; fail "the monitor did not take the swipe"; }
    wait_for "the swipe taken whole" \
        bash -c "[ ! -e '$home/msg.txt' ] && [ -d '$home/tmp' ] && [ -z \"\$(ls -A '$home/tmp')\" ]"
    [ -f "$home/img/$(tail -n 1 "$home/people/first.txt" | awk -F'\t' '{print $6}').jpg" ] \
        || fail "the swipe's photo is not in img/"
    kill -0 "$monitor" || fail "the monitor ended: $(cat "$scratch/monitor.log")"
    # What the programs made in the site (the database, photos, config.ini with the handle), the
    # group's other members can use and nobody else can read.
    open=$(find "$home" ! -type l \( -perm /o=rwx -o ! -group $site_gid -o ! -perm -g=rw \) \
        -printf '%p %u:%g %m\n')
    [ -z "$open" ] || fail "the site holds entries the group cannot use or others can read: $open"
    if grep -q 'ERROR' "$scratch/monitor.log"; then
        fail "the monitor reports errors: $(cat "$scratch/monitor.log")"
    fi
    echo "installed copy: version $version, config.ini laid out, check clean, first swipe taken" \
        "by members of the group, root and outsiders turned away, the site closed to others"
    ;;

*)
    echo "usage: package_test.sh build|lintian|contents|scripts|installed BUILD_DIR [SOURCE_DIR STANDIN]" >&2
    exit 2
    ;;
esac
