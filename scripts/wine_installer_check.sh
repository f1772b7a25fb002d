#!/usr/bin/env bash
# The Windows installer under wine, silently as an administrator's script runs it:
#   scripts/wine_installer_check.sh [SETUP.exe]     (default: build-windows/kvr7-*-setup.exe)
# installs with /S into a temporary folder (/D=), checks that every file of the build's install
# is there with the uninstaller, the Start menu's entries and the entry in Windows' list of
# programs, runs the installed kvr7c.exe on the simulator with the installed demo files, then
# uninstalls with /S and checks that all of it is gone again and that a file of the user's in the
# folder is left alone.  WINEPREFIX is the wine prefix (default: build-windows/wine-prefix).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
setup=${1:-$(ls "$top"/build-windows/kvr7-*-setup.exe 2>/dev/null | head -1)}
[ -f "$setup" ] || { echo "wine_installer_check: no installer (cmake --build build-windows --target kvr7_installer)" >&2; exit 1; }
stage=$top/build-windows/installer-stage
export WINEPREFIX=${WINEPREFIX:-$top/build-windows/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree=;mshtml=}
unset DISPLAY WAYLAND_DISPLAY

fail() {
  echo "wine_installer_check: $*" >&2
  exit 1
}
# wine says it cannot read the volume of Z: each time the installer looks at the folder's drive.
quiet_wine() {
  wine "$@" 2> >(grep -v 'FS volume label and serial are not available' >&2)
}
work=$(mktemp -d /tmp/kvr7_installer.XXXXXX)
trap 'rm -rf "$work"' EXIT
# No blank in it: NSIS takes /D= only unquoted, and wine quotes an argument with a blank.
folder=$work/programs/kvr7
windows_folder="Z:${folder//\//\\}"
menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/kvr7
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kvr7'
entries=("kvr7.lnk" "kvr7 command prompt.lnk" "Which COM port.lnk" "Uninstall kvr7.lnk")

[ ! -e "$menu" ] || fail "the Start menu holds a kvr7 folder already: $menu"
quiet_wine "$setup" /S "/D=$windows_folder" </dev/null
# Every file of the build's install, the same bytes, and the uninstaller.
(cd "$stage" && find . -type f) | while read -r file; do
  cmp -s "$stage/$file" "$folder/$file" || fail "the install lacks ${file#./} or holds another one"
done
[ -f "$folder/uninstall.exe" ] || fail "no uninstall.exe in $folder"
for entry in "${entries[@]}"; do
  [ -f "$menu/$entry" ] || fail "the Start menu has no \"$entry\""
done
wine reg query "$key" /v QuietUninstallString /reg:64 </dev/null 2>/dev/null | grep -q 'uninstall.exe" /S' ||
  fail "the list of programs has no entry for kvr7"
echo "installed: $(cd "$stage" && find . -type f | wc -l) files, the uninstaller, ${#entries[@]} Start menu entries"

# The installed program finds its data beside it and runs the demonstration job.
mkdir -p "$work/job/data" "$work/job/out"
cp "$folder/share/kvr7/sample.hex" "$work/job/data/"
(cd "$work/job" && KVR7_COM1=sim wine "$folder/bin/kvr7c.exe" "@$windows_folder\\share\\kvr7\\demo.rsp" \
  </dev/null >job.log 2>&1) || fail "the installed kvr7c.exe failed the demo: $(cat "$work/job/job.log")"
[ -n "$(ls "$work/job/out")" ] || fail "the installed kvr7c.exe saved nothing: $(cat "$work/job/job.log")"
echo "the installed kvr7c.exe ran the demonstration job"

echo "my own notes" >"$folder/notes.txt"
quiet_wine "$folder/uninstall.exe" /S </dev/null
# The uninstaller copies itself away and goes on from there: its work is done once it is gone.
for _ in $(seq 100); do
  [ -e "$folder/uninstall.exe" ] || break
  sleep 0.1
done
[ ! -e "$folder/uninstall.exe" ] || fail "the uninstaller did not remove itself"
left=$(cd "$folder" && find . -mindepth 1 ! -name notes.txt)
[ -z "$left" ] || fail "the uninstaller left behind: $left"
[ -f "$folder/notes.txt" ] || fail "the uninstaller removed a file of the user's"
[ ! -e "$menu" ] || fail "the Start menu still holds $(ls "$menu")"
if wine reg query "$key" /reg:64 </dev/null >/dev/null 2>&1; then
  fail "the list of programs still names kvr7"
fi
echo "uninstalled: the files, the Start menu entries and the entry in the list of programs are gone"
