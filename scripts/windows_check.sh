#!/usr/bin/env bash
# The Windows programs, cross-built here and run under wine:
#  1. cross-builds everything (cmake --preset windows, build-windows/) and checks that kvr7c.exe,
#     kvr7.exe and kvr7sim.exe need no DLL but Windows' own;
#  2. runs the test programs under wine (ctest --preset windows: the portable suites and the
#     tests of the Windows code), the COM line's against an echo behind wine's COM7
#     (scripts/wine_com_peer.sh);
#  3. makes the zip (cpack) and unpacks it away from the tree;
#  4. runs the main job (data/demo.rsp) and a binary image holding 0x1A, CR and LF bytes through
#     LB and SB with the Linux kvr7c, then with the unpacked kvr7c.exe on the built-in simulator
#     (KVR7_COM1=sim) and over a COM port of wine whose device is the pseudo-terminal of a Linux
#     kvr7sim (KVR7_COM1=COM9, $WINEPREFIX/dosdevices/com9, scripts/wine_com_peer.sh); every
#     file saved must equal the Linux kvr7c's byte for byte, and the binary image the one loaded;
#  5. runs the full-screen job with kvr7.exe in tmux under wine and the Linux kvr7, whose saved
#     files must be equal (scripts/wine_kvr7_job.sh);
#  6. builds the installer and installs and removes it silently under wine
#     (scripts/wine_installer_check.sh);
#  7. takes the pictures of kvr7.exe in wineconsole under Xvfb that docs/ shows
#     (scripts/wine_screenshot.sh), here into the work directory, and checks that both were made.
# Prints how long the cross build, the tests under wine and the jobs took.  Needs the packages of
# scripts/setup.sh windows-check; JOBS sets the parallel jobs; WINEPREFIX the wine prefix
# (build-windows/wine-prefix).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export WINEPREFIX=${WINEPREFIX:-$top/build-windows/wine-prefix}
wine_run=$top/scripts/wine_run.sh
com_peer=$top/scripts/wine_com_peer.sh
work=$(mktemp -d /tmp/kvr7_windows_check.XXXXXX)
peers=$work/peers
cleanup() {
  "$com_peer" stop COM7 "$peers"
  "$com_peer" stop COM9 "$peers"
  "$wine_run" --end
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "windows check: $*" >&2
  exit 1
}

timings=()
# Runs the command and notes how long it took under the name.
timed() {
  local name=$1 start=$EPOCHREALTIME
  shift
  "$@"
  timings+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" -v n="$name" \
                 'BEGIN { printf "%-34s %7.1f s", n, b - a }')")
}

cross_build() {
  cmake --preset windows >/dev/null
  cmake --build build-windows -j "$jobs"
}

# Only DLLs that come with Windows: the C runtime and the system's own libraries.
check_static() {
  local exe dll
  for exe in build-windows/bin/{kvr7c,kvr7,kvr7sim}.exe; do
    while read -r dll; do
      case "${dll,,}" in
        kernel32.dll | user32.dll | advapi32.dll | msvcrt.dll | ws2_32.dll | shell32.dll | \
          ole32.dll | bcrypt.dll | ntdll.dll | userenv.dll | api-ms-win-*) ;;
        *) fail "$exe needs $dll, which Windows does not have" ;;
      esac
    done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  done
  echo "kvr7c.exe, kvr7.exe and kvr7sim.exe need only Windows' own DLLs"
}

unpack_package() {
  (cd build-windows && cpack >/dev/null)
  local zip
  zip=$(ls build-windows/kvr7-*-win64.zip)
  mkdir "$work/package"
  (cd "$work/package" && cmake -E tar xf "$top/$zip")
  package=$(echo "$work"/package/kvr7-*-win64)
  local file
  for file in bin/kvr7c.exe bin/kvr7.exe bin/kvr7sim.exe share/kvr7/KVR7.DEV share/kvr7/KVR7.HLP \
              share/kvr7/sample.hex share/kvr7/demo.rsp README.md LICENSE.txt COPYRIGHT.txt \
              SERIAL-PORT.txt; do
    [ -f "$package/$file" ] || fail "$zip holds no $file"
  done
  echo "$zip: bin, share\\kvr7 and the documents"
}

# A 4 KB image of every byte value with 0x1A, CR and LF bytes in runs and pairs, ending in 0x1A,
# and the response file that loads it (LB) and saves it again (SB).
make_binary_job() {
  python3 - "$work/image.bin" <<'EOF'
import sys
image = bytearray(bytes(range(256)) * 16)
for at in (0, 700, 1500, 2300, 3000):
    image[at:at + 12] = b"\x1a\r\n\r\r\n\n\x1a\x00\x1a\x1a\r"
image[-1] = 0x1A
open(sys.argv[1], "wb").write(image)
EOF
  printf 'C\r\nLB in\\image.bin\r\nSB out\\image.bin,0,FFF\r\nQ\r\n' >"$work/binary.rsp"
}

# A directory of its own for one run: data\sample.hex and in\image.bin to load, out\ to save in.
job_directory() {
  mkdir -p "$1/data" "$1/in" "$1/out"
  cp data/sample.hex "$1/data/"
  cp "$work/image.bin" "$1/in/"
}

# A Linux path as wine names it (drive Z: is the root).
windows_path() {
  local path=${1//\//\\}
  echo "Z:$path"
}

# The main job (scripts/main_job.sh, with the build tree as the installed tools) and the binary
# image with the Linux kvr7c.
linux_jobs() {
  local dir=$work/linux
  job_directory "$dir"
  (cd "$dir" && "$top/scripts/main_job.sh" "$top/build" >main.log &&
     KVR7_COM1=sim "$top/build/bin/kvr7c" "@$work/binary.rsp" >binary.log)
}

linux_programs() {
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs" --target kvr7c kvr7sim kvr7
}

# The installer (makensis), installed and removed again silently under wine.
installer_check() {
  cmake --build build-windows --target kvr7_installer >/dev/null
  scripts/wine_installer_check.sh
}

# The two jobs with the unpacked kvr7c.exe, its port wired to $1.
windows_jobs() {
  local port=$1 dir=$2
  job_directory "$dir"
  (cd "$dir" &&
     KVR7_COM1=$port "$wine_run" "$package/bin/kvr7c.exe" \
       "@$(windows_path "$package/share/kvr7/demo.rsp")" >main.log &&
     KVR7_COM1=$port "$wine_run" "$package/bin/kvr7c.exe" \
       "@$(windows_path "$work/binary.rsp")" >binary.log) ||
    { cat "$dir"/*.log >&2; fail "kvr7c.exe on $port failed"; }
}

# The tests under wine, the COM line's with an echo behind COM7.
windows_tests() {
  local port
  port=$("$com_peer" start COM7 "$peers" echo)
  env "$port" ctest --preset windows -j "$jobs"
  "$com_peer" stop COM7 "$peers"
}

same_files() {
  local name
  for name in demo.s demo.bin image.bin; do
    cmp "$work/linux/out/$name" "$1/out/$name" || fail "$1/out/$name differs from Linux's"
  done
  cmp "$work/image.bin" "$1/out/image.bin" || fail "$1/out/image.bin is not the image loaded"
}

echo "== cross build"
timed "cross build" cross_build
check_static
echo "== tests under wine"
timed "tests under wine" windows_tests
echo "== package"
timed "package" unpack_package
echo "== the Linux programs"
timed "Linux kvr7c and kvr7sim" linux_programs
make_binary_job
timed "jobs with the Linux kvr7c" linux_jobs
cmp "$work/image.bin" "$work/linux/out/image.bin" || fail "Linux kvr7c changed the binary image"
echo "== kvr7c.exe on sim"
timed "jobs with kvr7c.exe on sim" windows_jobs sim "$work/sim"
cat "$work/sim/main.log"
same_files "$work/sim"
echo "== kvr7c.exe on COM9"
"$com_peer" start COM9 "$peers" sim "" "$top/build/bin/kvr7sim" >/dev/null
timed "jobs with kvr7c.exe on COM9" windows_jobs COM9 "$work/com"
same_files "$work/com"
echo "The saved files of kvr7c.exe on sim and on COM9 equal those of the Linux kvr7c."
echo "== kvr7.exe in tmux"
timed "kvr7.exe job in tmux" scripts/wine_kvr7_job.sh build-windows/bin build/bin
echo "== installer"
timed "installer" installer_check
echo "== pictures of kvr7.exe in wineconsole"
timed "pictures in wineconsole" scripts/wine_screenshot.sh build-windows/bin "$work/pictures"
for picture in windows-main-menu.png windows-editor.png; do
  [ -s "$work/pictures/$picture" ] || fail "no picture $picture was made"
done
echo
echo "Timings:"
printf '  %s\n' "${timings[@]}"
