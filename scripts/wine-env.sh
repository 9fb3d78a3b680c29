# Sourced by the test scripts: a private wine prefix and home, quiet wine,
# and a persistent wine server for the duration of a test run.
export TW_WINE_ROOT="${TW_WINE_ROOT:-${TMPDIR:-/tmp}/tarn-wick-wine-$(id -u)}"
export WINEPREFIX="$TW_WINE_ROOT/prefix"
export TW_WINE_HOME="$TW_WINE_ROOT/home"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
mkdir -p "$TW_WINE_HOME"

tw_wine_start() {
    # The server starts first and stays up for the whole run (each test then
    # costs milliseconds, not seconds); the first program run creates the
    # prefix. A server that already runs for this prefix is simply used.
    mkdir -p "$WINEPREFIX"
    HOME="$TW_WINE_HOME" wineserver -p 2>/dev/null || true
    HOME="$TW_WINE_HOME" LANG=C.UTF-8 wine cmd /c exit >/dev/null 2>&1 || true
}

tw_wine_stop() {
    HOME="$TW_WINE_HOME" wineserver -k 2>/dev/null || true
}
