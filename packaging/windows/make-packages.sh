#!/bin/sh
# Stages the Windows program and builds its per-user installer and its
# portable zip (called by the CMake target windows_packages).
#
#   make-packages.sh EXE ICON DEFINES_NSH PACKAGING_DIR STAGE INSTALLER ZIP STRIP MAKENSIS
#
# WebView2Loader.dll and WebView2Loader.LICENSE.txt are taken from beside
# EXE, where the Windows build puts them. With SOURCE_DATE_EPOCH set, every
# staged file gets that time, so that the zip is the same for the same
# sources.
set -eu
exe=$1 icon=$2 defines=$3 here=$4 stage=$5 installer=$6 portable=$7 strip=$8 makensis=$9
exe_dir=$(dirname "$exe")
exe_name=$(basename "$exe")
product=${exe_name%.exe}

for f in WebView2Loader.dll WebView2Loader.LICENSE.txt; do
    if [ ! -f "$exe_dir/$f" ]; then
        echo "make-packages: $exe_dir/$f is missing (the Windows build puts it beside $exe_name)" >&2
        exit 1
    fi
done

rm -rf "$stage"
mkdir -p "$stage" "$(dirname "$installer")" "$(dirname "$portable")"
cp "$exe" "$stage/$exe_name"
"$strip" "$stage/$exe_name"
cp "$exe_dir/WebView2Loader.dll" "$exe_dir/WebView2Loader.LICENSE.txt" "$stage/"
cp "$icon" "$stage/$product.ico"
# For Windows editors: UTF-8 with a byte-order mark and CRLF line ends.
{
    printf '\357\273\277'
    sed 's/$/\r/' "$here/README.txt"
} >"$stage/README.txt"
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
fi

"$makensis" -V2 -INPUTCHARSET UTF8 "-DTW_DEFINES=$defines" "$here/installer.nsi"

rm -f "$portable"
(cd "$stage" && TZ=UTC zip -X -q "$portable" "$exe_name" WebView2Loader.dll \
    WebView2Loader.LICENSE.txt README.txt)
echo "make-packages: $installer"
echo "make-packages: $portable"
