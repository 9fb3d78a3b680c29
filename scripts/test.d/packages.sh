#!/usr/bin/env bash
# Tests of the release packages that scripts/package.sh builds into
# build/dist/:
# - the Debian package: control fields, contents, hardening of its binaries,
#   AppStream and desktop-entry validation, lintian, a second build giving the
#   same bytes, and an install into a scratch root where the program runs in
#   worker mode and finds its window module in its installed place;
# - the Windows program: PE hardening flags, stripped, no build paths;
# - the portable zip: its files and read-me;
# - the installer under wine, in a private prefix: silent install, uninstall
#   entry, shortcuts and auto-start value, the installed program in worker
#   mode, a running copy closed, upgrade in place, silent uninstall with and
#   without the user data, refused install folders, the list of installed
#   files.
# Usage: scripts/test.d/packages.sh [linux|windows|all]  (default: all)
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
what=${1:-all}

bash scripts/package.sh "$what" >/tmp/tw-package-$$.log 2>&1 || {
    cat /tmp/tw-package-$$.log
    echo "packages: building the packages failed"
    exit 1
}
rm -f /tmp/tw-package-$$.log
# The stand-in Steamworks library that the installed programs load.
[ "$what" = windows ] || cmake --build build/linux --target fake_steam_api >/dev/null
[ "$what" = linux ] || cmake --build build/windows --target fake_steam_api >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tw-packages.XXXXXX")
version=$(sed -n 's/^project(TarnWick VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# Counted in files, so that checks inside $(...) count too.
pass() { echo >>"$scratch/passed"; printf 'ok    %s\n' "$1"; }
fail() {
    echo >>"$scratch/failed"
    printf 'FAIL  %s\n' "$1"
    [ $# -lt 2 ] || printf '      %s\n' "${@:2}"
}
# expect NAME COMMAND...: passes when the command succeeds.
expect() {
    local name=$1
    shift
    local out
    if out=$("$@" 2>&1); then pass "$name"; else fail "$name" "$out"; fi
}
# same NAME ACTUAL WANTED
same() {
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "got:    $2" "wanted: $3"; fi
}
# has NAME TEXT PATTERN (extended regular expression)
has() {
    if printf '%s' "$2" | grep -Eq -- "$3"; then pass "$1"; else fail "$1" "no match for /$3/ in:" "$2"; fi
}

cleanup_steps=()
cleanup() {
    local step
    for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

# dist_file LABEL GLOB NAME: the one file of build/dist matching GLOB, which
# must be called NAME; prints its path, or nothing.
dist_file() {
    local path
    path=$(ls build/dist/$2 2>/dev/null | head -n1)
    same "$1: build/dist holds $3" "$(basename "${path:-none}")" "$3" >&2
    printf '%s' "$path"
}

# Waits up to $1 seconds for the command to succeed.
eventually() {
    local seconds=$1
    shift
    local end=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.2
    done
}

# ---------------------------------------------------------------------------
# Debian package

test_deb() {
    local deb
    deb=$(dist_file deb 'tarn-wick_*_amd64.deb' "tarn-wick_${version}_amd64.deb")
    [ -n "$deb" ] || return

    # Control fields.
    local f
    f() { dpkg-deb -f "$deb" "$1"; }
    same "deb: Package" "$(f Package)" tarn-wick
    same "deb: Version is the project's" "$(f Version)" "$version"
    same "deb: Architecture" "$(f Architecture)" amd64
    same "deb: Section" "$(f Section)" utils
    has "deb: Maintainer has an address" "$(f Maintainer)" '^[^<]+ <[^@ ]+@[^> ]+>$'
    has "deb: Description has a summary" "$(f Description | sed -n 1p)" '^[a-z].{20,79}$'
    has "deb: Description has a long text" "$(f Description | sed -n 2p)" '^ [A-Z].{20,}'
    same "deb: no maintainer scripts" "$(dpkg-deb -I "$deb" | grep -E '^ +[0-9]+ bytes, +[0-9]+ lines +\* +(pre|post)(inst|rm)' || true)" ""
    # Computed from the binaries: the window module's GUI libraries with
    # versions, and no development packages.
    local depends
    depends=$(f Depends)
    local lib
    for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libdbusmenu-glib4 libglib2.0-0; do
        has "deb: Depends on $lib with a version" "$depends" "(^|, )$lib \\(>= [^)]+\\)"
    done
    if printf '%s' "$depends" | grep -q -- '-dev\b'; then
        fail "deb: Depends has no development package" "$depends"
    else
        pass "deb: Depends has no development package"
    fi

    # Contents: path and mode; all owned by root.
    local listing
    listing=$(dpkg-deb -c "$deb")
    local want
    while read -r mode path; do
        [ -n "$mode" ] || continue
        has "deb: contains $path ($mode)" "$listing" "^$mode root/root +[0-9]+ [0-9-]+ [0-9:]+ \\.$path\$"
    done <<'EOF'
-rwxr-xr-x /usr/bin/tarn-wick
-rw-r--r-- /usr/lib/tarn-wick/libtarn-wick-shell.so
-rw-r--r-- /usr/share/applications/com.tarnwick.app.desktop
-rw-r--r-- /usr/share/metainfo/com.tarnwick.app.metainfo.xml
-rw-r--r-- /usr/share/man/man1/tarn-wick.1.gz
-rw-r--r-- /usr/share/doc/tarn-wick/copyright
-rw-r--r-- /usr/share/doc/tarn-wick/changelog.gz
EOF
    local others
    others=$(printf '%s\n' "$listing" | awk '{print $2}' | grep -v '^root/root$')
    same "deb: every file is owned by root" "$others" ""
    others=$(printf '%s\n' "$listing" | awk '{print $6}' | grep -v '^\./$' | grep -v '^\./usr/')
    same "deb: nothing outside /usr" "$others" ""

    local x="$scratch/deb"
    mkdir -p "$x"
    dpkg-deb -x "$deb" "$x"

    # Icons at several sizes, each really of the size its folder says.
    local size got
    for size in 16 24 32 48 64 128 256; do
        local icon="$x/usr/share/icons/hicolor/${size}x${size}/apps/tarn-wick.png"
        if [ -f "$icon" ]; then
            got=$(identify -format '%wx%h' "$icon" 2>&1)
            same "deb: icon ${size}x${size} has that size" "$got" "${size}x${size}"
        else
            fail "deb: icon ${size}x${size} is installed"
        fi
    done

    # Release binaries: stripped, hardened, no build folder inside.
    local bin
    for bin in usr/bin/tarn-wick usr/lib/tarn-wick/libtarn-wick-shell.so; do
        has "deb: $bin is stripped" "$(file -b "$x/$bin")" ', stripped'
        if grep -aq -- "$root" "$x/$bin"; then
            fail "deb: $bin holds no build path" "$(grep -ao -- "$root[^[:space:]]*" "$x/$bin" | head -3)"
        else
            pass "deb: $bin holds no build path"
        fi
    done
    # Control-flow protection is compiled in (-fcf-protection) but cannot show
    # in a linked binary on Debian 12: its C start-up files lack the IBT/SHSTK
    # note, so no binary there has it (neither /usr/bin/ls). Not checked.
    expect "deb: hardening-check passes for the program" hardening-check --nocfprotection "$x/usr/bin/tarn-wick"
    # The module calls no fortifiable function with a size known at compile
    # time, so the tool finds only unchecked ones; the other checks apply.
    expect "deb: hardening-check passes for the window module (but fortify)" \
        hardening-check --nocfprotection --nofortify "$x/usr/lib/tarn-wick/libtarn-wick-shell.so"

    expect "deb: appstreamcli validate passes" \
        appstreamcli validate --no-net "$x/usr/share/metainfo/com.tarnwick.app.metainfo.xml"
    # SingleMainWindow is a key of the Desktop Entry Specification 1.5, newer
    # than Debian 12's validator (0.26), which calls it an error; any other
    # error or warning fails.
    local entry_issues
    entry_issues=$(desktop-file-validate "$x/usr/share/applications/com.tarnwick.app.desktop" 2>&1 |
        grep -E ': (error|warning): ' | grep -v 'key "SingleMainWindow"')
    same "deb: desktop-file-validate finds no error or warning" "$entry_issues" ""
    expect "deb: the man page formats without warnings" \
        sh -c "man --warnings -l '$x/usr/share/man/man1/tarn-wick.1.gz' 2>&1 >/dev/null | (! grep .)"
    expect "deb: lintian finds no error or warning" lintian --fail-on error,warning --tag-display-limit 0 "$deb"

    # The same build packaged again gives the same bytes.
    local again="$scratch/again"
    TW_DIST="$again" bash scripts/package.sh linux >/dev/null 2>&1
    same "deb: packaging again gives the same bytes" \
        "$(sha256sum <"$again/$(basename "$deb")" 2>&1)" "$(sha256sum <"$deb")"

    test_deb_installed "$deb"
}

# The package installed into a scratch root (dpkg --root as root, otherwise
# extracted): the program runs from there.
test_deb_installed() {
    local deb=$1 r="$scratch/root"
    local use_dpkg=0
    mkdir -p "$r"
    if [ "$(id -u)" -eq 0 ]; then
        use_dpkg=1
        mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates" "$r/var/log"
        touch "$r/var/lib/dpkg/status"
        expect "installed: dpkg --root installs the package" \
            dpkg --root="$r" --force-depends --force-not-root -i "$deb"
    else
        dpkg-deb -x "$deb" "$r"
    fi
    local exe="$r/usr/bin/tarn-wick"

    # Worker mode: bad arguments give the usage exit code 1.
    "$exe" --idle-worker 480 >/dev/null 2>&1
    same "installed: worker with missing arguments exits 1" "$?" 1

    # Worker mode with the stand-in Steamworks library: it initialises under
    # the AppID, pumps, and ends with 0 once its parent is gone.
    local fake
    fake=$(find build/linux/tests/support/fake_steam_api/fake_steam_api -name libsteam_api.so 2>/dev/null | head -n1)
    if [ -z "$fake" ]; then
        fail "installed: the stand-in Steamworks library is built"
    else
        local home="$scratch/home" log="$scratch/fake-steam.log"
        mkdir -p "$home/run"
        chmod 700 "$home/run"
        sleep 30 &
        local parent=$!
        HOME="$home" XDG_RUNTIME_DIR="$home/run" TW_FAKE_STEAM_LOG="$log" \
            "$exe" --idle-worker 480 "" "$root/$fake" "$parent" &
        local worker=$!
        if eventually 15 grep -q '^run_callbacks 480 ' "$log" 2>/dev/null; then
            pass "installed: the worker initialises under its AppID and pumps"
        else
            fail "installed: the worker initialises under its AppID and pumps" "$(cat "$log" 2>&1)"
        fi
        kill "$parent" 2>/dev/null
        wait "$parent" 2>/dev/null
        local end=$((SECONDS + 10))
        while kill -0 "$worker" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.2; done
        if kill -0 "$worker" 2>/dev/null; then
            kill -9 "$worker"
            fail "installed: the worker ends once its parent is gone"
        else
            wait "$worker"
            same "installed: the worker ends with 0 once its parent is gone" "$?" 0
        fi
    fi

    # Application mode: the window module is loaded from lib/tarn-wick/ of
    # the scratch root (a virtual display and a private session bus).
    local module="$r/usr/lib/tarn-wick/libtarn-wick-shell.so"
    local app_home="$scratch/app-home"
    mkdir -p "$app_home"
    local pidfile="$scratch/app.pid"
    HOME="$app_home" NO_AT_BRIDGE=1 timeout 60 dbus-run-session -- \
        xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" \
        sh -c 'echo $$ >"$1"; exec "$2"' sh "$pidfile" "$exe" >"$scratch/app.log" 2>&1 &
    local runner=$!
    module_mapped() {
        local pid
        pid=$(cat "$pidfile" 2>/dev/null) || return 1
        grep -qF -- "$module" "/proc/$pid/maps" 2>/dev/null
    }
    if eventually 40 module_mapped; then
        pass "installed: the program loads its window module from the installed place"
    else
        fail "installed: the program loads its window module from the installed place" \
            "$(cat "$scratch/app.log")"
    fi
    kill "$(cat "$pidfile" 2>/dev/null)" 2>/dev/null
    wait "$runner" 2>/dev/null

    if [ "$use_dpkg" = 1 ]; then
        # The program's self-uninstall tells a package install by this list
        # (the program itself reads the system's /var/lib/dpkg/info only).
        same "installed: dpkg's file list tarn-wick.list names /usr/bin/tarn-wick" \
            "$(grep -x /usr/bin/tarn-wick "$r/var/lib/dpkg/info/tarn-wick.list" 2>&1)" /usr/bin/tarn-wick
        expect "installed: dpkg --root removes the package" \
            dpkg --root="$r" --force-depends --force-not-root -r tarn-wick
        local left
        left=$(find "$r/usr" -type f 2>/dev/null)
        same "installed: removal leaves no file under /usr" "$left" ""
    fi
}

# ---------------------------------------------------------------------------
# Windows: the program, the portable zip, the installer under wine

test_windows_program() {
    local stage=build/windows/packages/stage exe
    exe="$stage/Tarn Wick.exe"
    if [ ! -f "$exe" ]; then
        fail "windows: the staged program exists"
        return
    fi
    local chars
    chars=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/^DllCharacteristics/ {print $2}')
    local flag bit
    for flag in HIGH_ENTROPY_VA:0x20 DYNAMIC_BASE:0x40 NX_COMPAT:0x100; do
        bit=${flag#*:}
        if [ -n "$chars" ] && [ $((0x$chars & bit)) -ne 0 ]; then
            pass "windows: DllCharacteristics has ${flag%%:*}"
        else
            fail "windows: DllCharacteristics has ${flag%%:*}" "DllCharacteristics: $chars"
        fi
    done
    has "windows: the program keeps its relocations (ASLR)" \
        "$(x86_64-w64-mingw32-objdump -h "$exe")" ' \.reloc '
    has "windows: the program is stripped" "$(x86_64-w64-mingw32-nm "$exe" 2>&1)" 'no symbols'
    if grep -aq -- "$root" "$exe"; then
        fail "windows: the program holds no build path"
    else
        pass "windows: the program holds no build path"
    fi
    # The PE header's time stamp is SOURCE_DATE_EPOCH (the last commit's time,
    # scripts/package.sh), not the time of the link.
    local epoch
    epoch=$(git log -1 --format=%ct 2>/dev/null || dpkg-parsechangelog -l packaging/linux/changelog -STimestamp)
    same "windows: the PE time stamp is SOURCE_DATE_EPOCH" \
        "$(TZ=UTC x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Time\/Date[[:space:]]*//p')" \
        "$(TZ=UTC LC_ALL=C date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')"
    # Packaged again: the same bytes.
    local again="$scratch/again-windows"
    TW_DIST="$again" bash scripts/package.sh windows >/dev/null 2>&1
    local p
    for p in build/dist/*-windows-x64-portable.zip build/dist/*-windows-x64-setup.exe; do
        same "windows: packaging again gives the same $(basename "$p")" \
            "$(sha256sum <"$again/$(basename "$p")" 2>&1)" "$(sha256sum <"$p")"
    done
}

test_portable_zip() {
    local zip
    zip=$(dist_file zip '*-windows-x64-portable.zip' "Tarn Wick-$version-windows-x64-portable.zip")
    [ -n "$zip" ] || return
    same "zip: its files" "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" \
        "README.txt Tarn Wick.exe WebView2Loader.LICENSE.txt WebView2Loader.dll "
    local readme
    readme=$(unzip -p "$zip" README.txt | head -c 3 | od -An -tx1 | tr -d ' ')
    same "zip: the read-me starts with a UTF-8 byte-order mark" "$readme" efbbbf
    has "zip: the read-me has CRLF line ends" "$(unzip -p "$zip" README.txt | head -n1 | od -c)" '\\r +\\n'
    same "zip: its program is the staged one" "$(unzip -p "$zip" 'Tarn Wick.exe' | sha256sum)" \
        "$(sha256sum <"build/windows/packages/stage/Tarn Wick.exe")"
}

# wine helpers, in a prefix of this suite's own.
wine_setup() {
    export TW_WINE_ROOT="$root/build/wine-packages"
    rm -rf "$TW_WINE_ROOT"
    # shellcheck source=scripts/wine-env.sh
    . scripts/wine-env.sh
    export HOME="$TW_WINE_HOME" LANG=C.UTF-8
    tw_wine_start
    cleanup_steps+=("tw_wine_stop")
    local user
    user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
    users_dir="$WINEPREFIX/drive_c/users/$user"
    local_app="$users_dir/AppData/Local"
    app_data="$users_dir/AppData/Roaming"
    install_dir="$local_app/Programs/Tarn Wick"
    start_menu="$app_data/Microsoft/Windows/Start Menu/Programs"
    desktop="$users_dir/Desktop"
}
reg_value() { # KEY NAME -> data, or nothing
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        awk -v n="$2" '{ line=$0; if (index(line, "    " n "    ") == 1) { sub("^    " n "    [A-Z_]+    ", "", line); print line } }'
}
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarn Wick'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# The uninstaller copies itself to the temporary folder and returns at
# once: wait until its work is done.
uninstall_silently() {
    wine "$install_dir/unins000.exe" /S "$@" >/dev/null 2>&1
    eventually 60 sh -c '! wine reg query "$1" >/dev/null 2>&1' sh "$uninstall_key" &&
        eventually 30 test ! -e "$install_dir/unins000.exe"
}

# start_windows_worker APPID LABEL: the installed program as an idle worker
# with the stand-in Steamworks library and parent 0 (nothing to watch: it
# pumps until it is ended); passes once it pumps. Sets started_worker.
start_windows_worker() {
    started_worker=
    local fake=build/windows/tests/support/fake_steam_api/fake_steam_api/steam_api64.dll
    local log="$scratch/fake-steam-$1.log"
    if [ ! -f "$fake" ]; then
        fail "$2" "the stand-in Steamworks library is not built"
        return
    fi
    TW_FAKE_STEAM_LOG="$(wine winepath -w "$log" 2>/dev/null | tr -d '\r')" \
        wine "$install_dir/Tarn Wick.exe" --idle-worker "$1" "" \
        "$(wine winepath -w "$root/$fake" 2>/dev/null | tr -d '\r')" 0 >"$log.out" 2>&1 &
    started_worker=$!
    if eventually 60 grep -q "^run_callbacks $1 " "$log" 2>/dev/null; then
        pass "$2"
    else
        fail "$2" "$(cat "$log" "$log.out" 2>&1)"
    fi
}

# expect_ended PID LABEL: the process ends within 15 s (else it is killed).
expect_ended() {
    [ -n "$1" ] || return
    if eventually 15 sh -c '! kill -0 "$1" 2>/dev/null' sh "$1"; then
        pass "$2"
    else
        kill -9 "$1" 2>/dev/null
        fail "$2"
    fi
}

test_installer() {
    local setup
    setup=$(dist_file installer '*-windows-x64-setup.exe' "Tarn Wick-$version-windows-x64-setup.exe")
    [ -n "$setup" ] || return
    has "installer: carries version information" \
        "$(strings -el "$setup" | tr '\n' ' ')" 'ProductName Tarn Wick .*FileVersion 1\.0\.0'

    wine_setup
    # The names that the program's self-uninstall looks for.
    local marker
    marker=$(sed -n 's/^ *"\([^"]*\.exe\)",$/\1/p' src/platform/win32/uninstall_host.cpp)

    # 1. Silent install with auto-start.
    wine "$setup" /S /AutoStart=1 >/dev/null 2>&1
    same "install: exit code 0 (no WebView2 runtime here: it says so and goes on)" "$?" 0
    local f
    for f in "Tarn Wick.exe" WebView2Loader.dll WebView2Loader.LICENSE.txt "Tarn Wick.ico" unins000.exe; do
        expect "install: $f in %LOCALAPPDATA%\\Programs\\Tarn Wick" test -f "$install_dir/$f"
    done
    same "install: the installed program is the staged one" \
        "$(sha256sum <"$install_dir/Tarn Wick.exe")" "$(sha256sum <"build/windows/packages/stage/Tarn Wick.exe")"
    expect "install: the self-uninstall's marker \"$marker\" is beside the program (IsInstalled = 1)" \
        test -f "$install_dir/$marker"
    has "installer: the uninstaller carries version information" \
        "$(strings -el "$install_dir/unins000.exe" | tr '\n' ' ')" 'ProductName Tarn Wick .*FileVersion 1\.0\.0'
    local win_dir
    win_dir=$(wine winepath -w "$install_dir" 2>/dev/null | tr -d '\r')
    local name value
    while IFS='|' read -r name value; do
        same "install: uninstall entry $name" "$(reg_value "$uninstall_key" "$name")" "$value"
    done <<EOF
DisplayName|Tarn Wick
DisplayVersion|1.0.0
Publisher|The Tarn Wick developers
DisplayIcon|$win_dir\\Tarn Wick.ico
UninstallString|"$win_dir\\unins000.exe"
QuietUninstallString|"$win_dir\\unins000.exe" /S
InstallLocation|$win_dir
NoModify|0x1
NoRepair|0x1
EOF
    local size
    size=$(reg_value "$uninstall_key" EstimatedSize)
    local exe_kb=$(($(stat -c %s "$install_dir/Tarn Wick.exe") / 1024))
    if [ -n "$size" ] && [ $((size)) -ge "$exe_kb" ]; then
        pass "install: EstimatedSize covers the program ($((size)) KB)"
    else
        fail "install: EstimatedSize covers the program" "EstimatedSize: $size, program: $exe_kb KB"
    fi
    same "install: Run value \"Tarn Wick\"" "$(reg_value "$run_key" "Tarn Wick")" "\"$win_dir\\Tarn Wick.exe\" --hidden"
    for f in "Tarn Wick/Tarn Wick.lnk" "Tarn Wick/卸载 Tarn Wick.lnk"; do
        expect "install: start menu $f" test -f "$start_menu/$f"
    done
    expect "install: desktop Tarn Wick.lnk" test -f "$desktop/Tarn Wick.lnk"
    # The list of what setup put into the folder: what the self-uninstall
    # alone deletes there (UTF-16 with a byte-order mark, CRLF).
    same "install: installed-files.txt lists the installed files" \
        "$(iconv -f UTF-16 -t UTF-8 "$install_dir/installed-files.txt" 2>&1 | tr -d '\r' | sort | tr '\n' '|')" \
        "Tarn Wick.exe|Tarn Wick.ico|WebView2Loader.LICENSE.txt|WebView2Loader.dll|unins000.exe|"

    # 2. The installed program in worker mode.
    wine "$install_dir/Tarn Wick.exe" --idle-worker 480 >/dev/null 2>&1
    same "installed program: worker with missing arguments exits 1" "$?" 1
    local worker
    start_windows_worker 480 "installed program: the worker initialises under its AppID and pumps"
    worker=$started_worker

    # 3. Upgrade in place over a running copy: the running worker is closed,
    # the earlier choices (desktop shortcut, auto-start) are kept, a chosen
    # folder stays the folder.
    echo "stale" >"$install_dir/Tarn Wick.exe.old-marker"
    rm -f "$install_dir/WebView2Loader.dll"
    wine "$setup" /S >/dev/null 2>&1
    same "upgrade: exit code 0" "$?" 0
    expect "upgrade: puts the files in place again" test -f "$install_dir/WebView2Loader.dll"
    expect_ended "$worker" "upgrade: the running copy was closed"
    same "upgrade: same folder" "$(reg_value "$uninstall_key" InstallLocation)" "$win_dir"
    same "upgrade: program replaced" "$(sha256sum <"$install_dir/Tarn Wick.exe")" \
        "$(sha256sum <"build/windows/packages/stage/Tarn Wick.exe")"
    same "upgrade: Run value kept" "$(reg_value "$run_key" "Tarn Wick")" "\"$win_dir\\Tarn Wick.exe\" --hidden"
    expect "upgrade: desktop shortcut kept" test -f "$desktop/Tarn Wick.lnk"
    local entries
    entries=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null |
        tr -d '\r' | grep -ci 'tarn')
    same "upgrade: still one uninstall entry" "$entries" 1
    wine "$setup" /S /AutoStart=0 /DesktopShortcut=0 >/dev/null 2>&1
    same "upgrade with both options off: no Run value" "$(reg_value "$run_key" "Tarn Wick")" ""
    expect "upgrade with both options off: no desktop shortcut" test ! -e "$desktop/Tarn Wick.lnk"

    # 4. Silent uninstall keeps the user data and a file that is not ours.
    mkdir -p "$app_data/Tarn Wick"
    echo '{}' >"$app_data/Tarn Wick/config.json"
    wine "$setup" /S /AutoStart=1 /DesktopShortcut=1 >/dev/null 2>&1
    start_windows_worker 481 "uninstall: a copy runs"
    worker=$started_worker
    if uninstall_silently; then pass "uninstall: finishes"; else fail "uninstall: finishes"; fi
    expect_ended "$worker" "uninstall: the running copy was closed"
    for f in "Tarn Wick.exe" WebView2Loader.dll WebView2Loader.LICENSE.txt "Tarn Wick.ico" unins000.exe; do
        expect "uninstall: removes $f" test ! -e "$install_dir/$f"
    done
    expect "uninstall: keeps a file it did not install (and so the folder)" \
        test -f "$install_dir/Tarn Wick.exe.old-marker"
    expect "uninstall: removes the start-menu folder" test ! -e "$start_menu/Tarn Wick"
    expect "uninstall: removes the desktop shortcut" test ! -e "$desktop/Tarn Wick.lnk"
    same "uninstall: removes the Run value" "$(reg_value "$run_key" "Tarn Wick")" ""
    expect "uninstall: removes the uninstall entry" sh -c '! wine reg query "$1" >/dev/null 2>&1' sh "$uninstall_key"
    expect "uninstall: keeps the user data" test -f "$app_data/Tarn Wick/config.json"

    # 5. Into a chosen folder, then uninstall with the user data.
    rm -f "$install_dir/Tarn Wick.exe.old-marker"
    rmdir "$install_dir" 2>/dev/null
    expect "uninstall: the emptied install folder is gone" test ! -e "$install_dir"

    # Folders that setup refuses: silently it exits non-zero and writes
    # nothing there (nor an uninstall entry). (No spaces: see below.)
    local user_name refused
    user_name=$(basename "$users_dir")
    mkdir -p "$users_dir/SharedTools"
    echo "theirs" >"$users_dir/SharedTools/other.exe"
    mkdir -p "$local_app/Programs"
    for refused in 'C:\windows\TarnWick' 'C:\users\'"$user_name" 'C:\users\'"$user_name"'\Documents' \
        'C:\users\'"$user_name"'\AppData\Local\Programs' 'C:\users\'"$user_name"'\SharedTools'; do
        wine "$setup" /S "/D=$refused" >/dev/null 2>&1
        local code=$?
        if [ "$code" -ne 0 ]; then pass "install into $refused: refused (exit code $code)"; else
            fail "install into $refused: refused" "exit code 0"
        fi
    done
    expect "refused folders: nothing installed" sh -c '! find "$1" "$2" -name "Tarn Wick.exe" | grep -q .' sh \
        "$WINEPREFIX/drive_c/windows" "$users_dir"
    expect "refused folders: no uninstall entry" sh -c '! wine reg query "$1" >/dev/null 2>&1' sh "$uninstall_key"
    same "refused folders: the shared folder is as it was" "$(ls "$users_dir/SharedTools")" "other.exe"

    # (wine quotes an argument with a space, and /D= must not be quoted.)
    local chosen="$users_dir/Tools/TW"
    wine "$setup" /S '/D=C:\users\'"$(basename "$users_dir")"'\Tools\TW' >/dev/null 2>&1
    expect "install into a chosen folder" test -f "$chosen/Tarn Wick.exe"
    wine "$setup" /S >/dev/null 2>&1
    expect "upgrade goes to the chosen folder" test ! -e "$install_dir/Tarn Wick.exe"
    install_dir=$chosen
    if uninstall_silently /DeleteUserData; then pass "uninstall /DeleteUserData: finishes"; else
        fail "uninstall /DeleteUserData: finishes"
    fi
    expect "uninstall /DeleteUserData: removes the user data" test ! -e "$app_data/Tarn Wick"
    expect "uninstall /DeleteUserData: removes the chosen folder" test ! -e "$chosen"
}

case "$what" in
    linux) test_deb ;;
    windows) test_windows_program; test_portable_zip; test_installer ;;
    *) test_deb; test_windows_program; test_portable_zip; test_installer ;;
esac

passed=$(cat "$scratch/passed" 2>/dev/null | wc -l)
failed=$(cat "$scratch/failed" 2>/dev/null | wc -l)
echo "packages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
