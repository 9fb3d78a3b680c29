#!/bin/sh
# Tarn Wick 完全卸载脚本（由程序自动生成，运行后自删除）
#
# Parameters (all optional): -AppPid N -AppData DIR -InstallDir DIR
# -ExePath FILE -IsInstalled 0|1 -Package NAME -RemoveCommand TEXT. With a
# package name the program files belong to that system package and stay. The
# log and the leftovers live in the folder that holds this script.

AppPid=0
AppData=""
InstallDir=""
ExePath=""
IsInstalled=0
Package=""
RemoveCommand=""
while [ $# -ge 2 ]; do
    case "$1" in
        -AppPid) AppPid=$2 ;;
        -AppData) AppData=$2 ;;
        -InstallDir) InstallDir=$2 ;;
        -ExePath) ExePath=$2 ;;
        -IsInstalled) IsInstalled=$2 ;;
        -Package) Package=$2 ;;
        -RemoveCommand) RemoveCommand=$2 ;;
    esac
    shift 2
done
case "$AppPid" in
    '' | *[!0-9]*) AppPid=0 ;;
esac

Self=$0
case "$Self" in
    /*) ;;
    *) Self="$(pwd)/$Self" ;;
esac
TempDir=$(dirname -- "$Self")
LogFile="$TempDir/tarn-wick-uninstall.log"

write_log() {
    printf '[%s] %s\n' "$(date +%H:%M:%S)" "$1" >>"$LogFile" 2>/dev/null || :
}

# True while the process exists and has not ended (a zombie has ended).
app_alive() {
    [ -d "/proc/$1" ] || return 1
    state=$(sed -n 's/^State:[[:space:]]*\([A-Za-z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ]
}

wait_for_app_exit() {
    [ "$AppPid" -gt 0 ] 2>/dev/null || return 0
    i=0
    while [ "$i" -lt 60 ]; do
        app_alive "$AppPid" || return 0
        sleep 0.5
        i=$((i + 1))
    done
    kill -KILL "$AppPid" 2>/dev/null || :
}

# Every process of this user whose executable is the program's own file:
# the application and its idle workers. Never a match by name alone.
stop_own_processes() {
    [ -n "$ExePath" ] || return 0
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        [ "$pid" = "$$" ] && continue
        [ -O "$dir" ] || continue
        exe=$(readlink "$dir/exe" 2>/dev/null) || continue
        [ "$exe" = "$ExePath" ] && kill -KILL "$pid" 2>/dev/null
    done
    return 0
}

# Logs the deletion of $1 as done when nothing is left at that path, and as
# failed otherwise (no rights: a file of the system, a read-only folder).
log_removal() {
    if [ -e "$1" ] || [ -L "$1" ]; then
        write_log "删除失败: $1"
    else
        write_log "$2$1"
    fi
}

# Only absolute paths are ever deleted.
is_absolute() {
    case "$1" in
        /?*) return 0 ;;
        *) return 1 ;;
    esac
}

# Folders that are never deleted whole: the system's folders, the user's
# home and its usual folders (the XDG user folders included), the base
# folders of the XDG specification and the temporary folders.
protected_folders() {
    printf '%s\n' / /bin /boot /dev /etc /home /lib /lib32 /lib64 /libx32 /media /mnt /opt \
        /proc /root /run /sbin /snap /srv /sys /tmp /usr /usr/bin /usr/lib /usr/lib64 \
        /usr/local /usr/local/bin /usr/local/lib /usr/local/share /usr/sbin /usr/share /var \
        /var/lib /var/tmp
    for name in XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR \
        TMPDIR; do
        eval "printf '%s\n' \"\${$name:-}\""
    done
    printf '%s\n' "$TempDir"
    is_absolute "$HOME" || return 0
    for sub in "" Desktop Documents Downloads Music Pictures Videos Public Templates .local \
        .local/bin .local/share .local/state .config .cache; do
        printf '%s\n' "$HOME/$sub"
    done
    # The XDG user folders as the user named them: XDG_..._DIR="$HOME/..."
    # or an absolute path.
    UserDirs=${XDG_CONFIG_HOME:-}
    is_absolute "$UserDirs" || UserDirs="$HOME/.config"
    UserDirs="$UserDirs/user-dirs.dirs"
    [ -f "$UserDirs" ] || return 0
    sed -n 's/^[[:space:]]*XDG_[A-Z_]*_DIR="\(.*\)"[[:space:]]*$/\1/p' "$UserDirs" 2>/dev/null |
        while IFS= read -r dir; do
            case "$dir" in
                '$HOME') printf '%s\n' "$HOME" ;;
                '$HOME'/*) printf '%s\n' "$HOME/${dir#\$HOME/}" ;;
                /*) printf '%s\n' "$dir" ;;
            esac
        done
}

# The real paths (links followed) of the protected folders that exist, one a
# line, worked out on first use.
ProtectedReal=""
ProtectedKnown=0
load_protected() {
    [ "$ProtectedKnown" = 1 ] && return 0
    ProtectedKnown=1
    ProtectedReal=$(protected_folders | while IFS= read -r folder; do
        [ -n "$folder" ] && [ -d "$folder" ] || continue
        (cd -P -- "$folder" 2>/dev/null && pwd -P)
    done)
}

# True for a protected folder or a folder that holds one, compared with
# links followed; also for a folder whose real path can't be worked out.
is_protected() {
    target=$(cd -P -- "$1" 2>/dev/null && pwd -P) || return 0
    [ -n "$target" ] && [ "$target" != / ] || return 0
    load_protected
    found=1
    saved_ifs=$IFS
    IFS='
'
    set -f
    for real in $ProtectedReal; do
        case "$real/" in
            "$target"/*) found=0 ;;
        esac
    done
    set +f
    IFS=$saved_ifs
    return "$found"
}

# 1. Start.
write_log "卸载开始"

# 2. Wait for the application to end (about 30 s at most, then by force).
wait_for_app_exit

# 3. Every remaining process of the program, idle workers included.
stop_own_processes

# 4. Let the system release the files.
sleep 0.8

# 5. User data.
if [ -n "$AppData" ] && is_absolute "$AppData" && [ -e "$AppData" ]; then
    if [ -d "$AppData" ] && is_protected "$AppData"; then
        write_log "拒绝删除受保护的文件夹: $AppData"
    else
        rm -rf -- "$AppData" 2>/dev/null
        log_removal "$AppData" "已删除用户数据: "
    fi
fi

# 6. Program files: the whole installation folder, or the executable and the
# window-shell module beside it (also when the folder is one that must never
# go, whatever lies in it). A package's files are left to the package
# manager.
RemoveInstallDir=0
if [ -n "$Package" ]; then
    :
elif [ "$IsInstalled" = 1 ] && [ -n "$InstallDir" ] && is_absolute "$InstallDir" &&
    [ "$InstallDir" != / ] && [ -d "$InstallDir" ]; then
    RemoveInstallDir=1
    if is_protected "$InstallDir"; then
        write_log "拒绝删除受保护的文件夹: $InstallDir"
        RemoveInstallDir=0
    fi
fi
if [ "$RemoveInstallDir" = 1 ]; then
    rm -rf -- "$InstallDir" 2>/dev/null
    log_removal "$InstallDir" "已删除安装目录: "
elif [ -z "$Package" ] && [ -n "$ExePath" ] && is_absolute "$ExePath" && [ -f "$ExePath" ]; then
    rm -f -- "$ExePath" 2>/dev/null
    ExeDir=$(dirname -- "$ExePath")
    rm -f -- "$ExeDir/libtarn-wick-shell.so" 2>/dev/null
    # The installed layout bin/tarn-wick + lib/tarn-wick/libtarn-wick-shell.so.
    if [ -f "$ExeDir/../lib/tarn-wick/libtarn-wick-shell.so" ]; then
        rm -rf -- "$ExeDir/../lib/tarn-wick" 2>/dev/null
    fi
    log_removal "$ExePath" "已删除便携版 exe: "
fi

# 7. Desktop entries (the menu's shortcuts): tarn-wick*.desktop, and the
# entry named after the application identifier that an install puts there.
DataHome=${XDG_DATA_HOME:-}
is_absolute "$DataHome" || DataHome="$HOME/.local/share"
ConfigHome=${XDG_CONFIG_HOME:-}
is_absolute "$ConfigHome" || ConfigHome="$HOME/.config"
if is_absolute "$HOME"; then
    for entry in "$DataHome"/applications/tarn-wick*.desktop \
        "$DataHome"/applications/com.tarnwick.app.desktop; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        rm -f -- "$entry" 2>/dev/null
        log_removal "$entry" "已删除快捷方式: "
    done

    # 8. Auto-start entries; nothing is logged.
    for entry in "$ConfigHome"/autostart/tarn-wick*.desktop \
        "$ConfigHome"/autostart/com.tarnwick.app.desktop; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        rm -f -- "$entry" 2>/dev/null
    done
fi

# 9. Leftovers beside this script: the script, its log and the idle workers'
# scratch folders.
for item in "$TempDir"/tarn-wick* "$TempDir"/TarnWick_worker_*; do
    [ -e "$item" ] || [ -L "$item" ] || continue
    rm -rf -- "$item" 2>/dev/null
done

# 10. Done; a package install says how its program files go.
if [ -n "$Package" ]; then
    write_log "程序文件属于软件包 $Package，未删除；如需删除请运行 \"${RemoveCommand:-sudo apt remove $Package}\""
fi
write_log "卸载完成"

# 11. The script itself, if it is still there.
[ -f "$Self" ] && rm -f -- "$Self" 2>/dev/null
exit 0
