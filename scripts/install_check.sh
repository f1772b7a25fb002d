#!/usr/bin/env bash
# The tools as a user gets them, away from this source tree.  Builds a release build from an
# exported copy of the tree, installs it into a temporary prefix, makes the .deb and unpacks it
# into a temporary root, and deletes the exported copy with its build.  Then, for each of the two
# installs and from an empty working directory, it runs the main job with the installed kvr7c and
# starts the installed kvr7 in tmux up to its main menu (also with a drive map that holds no
# drive over the installed data), and quits it with F10.  The man pages must render without
# warnings, and lintian must find no error and no warning in the .deb.  Needs the packages of
# scripts/setup.sh install-check; JOBS sets the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
work=$(mktemp -d /tmp/kvr7_install_check.XXXXXX)
socket=kvr7_install_check_$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "install check: $*" >&2
  exit 1
}

echo "== man pages"
for page in man/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

echo "== exporting the tree"
src=$work/src
mkdir "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # What is in the tree now, committed or not, without what git ignores (build trees).
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' --exclude=./out -cf - . | tar -xf - -C "$src"
fi

echo "== release build, install and package"
(cd "$src" && cmake --preset release >/dev/null)
cmake --build "$src/build-release" -j "$jobs" --target kvr7c kvr7 kvr7sim
prefix=$work/prefix
cmake --install "$src/build-release" --prefix "$prefix" >/dev/null
(cd "$src/build-release" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): Depends: $depends"
for library in libc6 libncursesw6 libstdc++6; do
  [[ $depends == *"$library"* ]] || fail "the package does not depend on $library"
done
# Debian's package checker: no error and no warning (what it must accept anyway, with the
# reason, is in packaging/lintian-overrides).
echo "== lintian --pedantic $(basename "$deb")"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh install-check installs it)"
lintian --pedantic --fail-on error,warning "$deb" || fail "lintian finds errors or warnings in the package"
root=$work/root
dpkg-deb -x "$deb" "$root"
rm -rf "$src"

# One install: its files, the main job, and kvr7 up to its main menu in tmux.
check_install() {
  local name=$1 base=$2
  echo "== $name: $base"
  local file
  for file in bin/kvr7c bin/kvr7 bin/kvr7sim share/kvr7/KVR7.DEV share/kvr7/KVR7.HLP \
    share/kvr7/sample.hex share/kvr7/demo.rsp share/man/man1/kvr7c.1.gz share/man/man1/kvr7.1.gz \
    share/man/man1/kvr7sim.1.gz share/doc/kvr7/README.md share/doc/kvr7/60-kvr7.rules.example \
    share/doc/kvr7/copyright share/doc/kvr7/changelog.gz share/lintian/overrides/kvr7; do
    [ -e "$base/$file" ] || fail "$name: $file is not installed"
  done
  for file in "$base"/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$file: $warnings"
  done

  local job=$work/$name-job
  mkdir "$job"
  if ! (cd "$job" && env -u KVR7_DRIVES PATH=/usr/bin:/bin "$top/scripts/main_job.sh" "$base") \
    >"$work/$name-job.log" 2>&1; then
    cat "$work/$name-job.log" >&2
    fail "$name: the main job failed"
  fi
  for file in out/demo.s out/demo.bin; do
    [ -s "$job/$file" ] || fail "$name: the main job saved no $file"
  done
  [ "$(stat -c %s "$job/out/demo.bin")" = 32768 ] || fail "$name: out/demo.bin is not 32 KB"
  echo "main job with $base/bin/kvr7c: ok"

  local drives
  for drives in "" "C=$work/$name-empty"; do
    local here=$work/$name-menu${drives:+-mapped}
    mkdir -p "$here" "$work/$name-empty"
    local session=s$RANDOM
    LC_ALL=C.UTF-8 tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s "$session" \
      "cd '$here' && env PATH=/usr/bin:/bin KVR7_COM1=sim ${drives:+KVR7_DRIVES='$drives'} \
       '$base/bin/kvr7'; echo \"kvr7 ended: \$?\"; sleep 60"
    local screen="" tries
    for tries in $(seq 100); do
      screen=$(tmux -L "$socket" capture-pane -p -t "$session")
      [[ $screen == *"F10   終了"* ]] && break
      sleep 0.2
    done
    [[ $screen == *"F10   終了"* ]] || fail "$name${drives:+ ($drives)}: no main menu:
$screen"
    tmux -L "$socket" send-keys -t "$session" F10
    sleep 0.5
    tmux -L "$socket" send-keys -t "$session" y
    for tries in $(seq 50); do
      screen=$(tmux -L "$socket" capture-pane -p -t "$session")
      [[ $screen == *"kvr7 ended: "* ]] && break
      sleep 0.2
    done
    [[ $screen == *"kvr7 ended: 0"* ]] || fail "$name${drives:+ ($drives)}: kvr7 did not end:
$screen"
    tmux -L "$socket" kill-session -t "$session"
    echo "kvr7 main menu and quit${drives:+ with KVR7_DRIVES=$drives}: ok"
  done
}

check_install prefix "$prefix"
check_install package "$root/usr"
echo "install check: ok"
