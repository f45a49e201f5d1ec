#!/bin/bash
# make install into a staging directory puts exactly the program, its
# app-defaults file, its manual page and its desktop entry under the prefix;
# the installed program finds that app-defaults file through XFILESEARCHPATH
# and through XAPPLRESDIR; make uninstall takes every file away again.
#   install_test.sh VORLANE_BINARY   (run in the build directory, on an X server)
set -eu
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$PWD
tmp=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The build directory's own settings, so make reconfigures nothing.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
prefix=$(cached CMAKE_INSTALL_PREFIX)
sanitize=$(cached VORLANE_SANITIZE)
stage=$tmp/stage
make -C "$root" install BUILD="$build" SANITIZE="$sanitize" PREFIX="$prefix" DESTDIR="$stage" \
  >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log" >&2; fail "make install"; }

p=${prefix#/}
expected="$p/bin/vorlane
$p/share/X11/app-defaults/Vorlane
$p/share/applications/vorlane.desktop
$p/share/man/man1/vorlane.1"
got=$(cd "$stage" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed files:
$got
expected:
$expected"

installed=$stage$prefix
cmp -s "$installed/share/X11/app-defaults/Vorlane" "$root/share/app-defaults/Vorlane" ||
  fail "the installed app-defaults file is not share/app-defaults/Vorlane"
cmp -s "$installed/share/man/man1/vorlane.1" "$build/vorlane.1" || fail "the installed manual page differs"
[ -x "$installed/bin/vorlane" ] || fail "the installed program is not executable"
[ "$("$installed/bin/vorlane" --version)" = "$("$bin" --version)" ] || fail "the installed program's version"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$installed/share/applications/vorlane.desktop" || fail "desktop entry"
else
  fail "desktop-file-validate is missing (scripts/install-deps installs desktop-file-utils)"
fi

# A window title only the (staged) app-defaults file sets shows that the
# program read that file.
title="Vorlane app-defaults seen"
echo "Vorlane.title: $title" >> "$installed/share/X11/app-defaults/Vorlane"
echo "first page" > "$tmp/page.txt"
echo "cache.directory: $tmp" > "$tmp/resources"

# Runs the installed program with the given environment until its head is
# up, and says whether the head took that title. Without it the head is
# named after the document it shows.
shows_title() {
  env VORLANE_DBFILES="$tmp/resources" "$@" "$installed/bin/vorlane" "$tmp/page.txt" \
    >"$tmp/run.log" 2>&1 &
  pid=$!
  local seen=2 tree
  for _ in $(seq 1 100); do
    tree=$(xwininfo -root -tree 2>/dev/null)
    if grep -qF "\"$title\"" <<<"$tree"; then seen=0; break; fi
    if grep -qF "page.txt\"" <<<"$tree"; then seen=1; break; fi
    if ! kill -0 "$pid" 2>/dev/null; then cat "$tmp/run.log" >&2; break; fi
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  pid=
  [ $seen -ne 2 ] || fail "no head came up"
  return $seen
}

shows_title XFILESEARCHPATH="$installed/share/X11/%T/%N" || fail "not found through XFILESEARCHPATH"
shows_title XAPPLRESDIR="$installed/share/X11/app-defaults" || fail "not found through XAPPLRESDIR"
# Elsewhere it is not seen: the program falls back on its built-in lines.
! shows_title XFILESEARCHPATH="$tmp/nowhere/%N" XAPPLRESDIR="$tmp/nowhere" ||
  fail "the title came from somewhere else"

make -C "$root" uninstall BUILD="$build" DESTDIR="$stage" >"$tmp/uninstall.log" 2>&1 ||
  { cat "$tmp/uninstall.log" >&2; fail "make uninstall"; }
left=$(cd "$stage" && find . \( -type f -o -type l \))
[ -z "$left" ] || fail "make uninstall left: $left"
echo "install checked"
