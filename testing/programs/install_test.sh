#!/usr/bin/env bash
# The install step: `cmake --install` into a temporary prefix, then the
# installed program as a user has it: the launcher in bin/ and its cloud part
# in libexec/torvanecli/, each stripped, its debug information beside it and
# found through its link, its mitigations kept (in a hardened build), and
# `version`, `install-completion --help` and `apply --help` (which the
# launcher hands to the cloud part) answering as the built program does from
# a directory of its own, with the source and build trees out of sight:
# hidden under empty mounts where the system lets a user namespace mount
# them, else out of reach through Landlock (HIDE_TREES, hide_trees.cc). Where
# neither can be had, the installed program runs with the trees in sight,
# and the test ends skipped (status 77) once every other check has passed,
# saying why.
#
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR HARDENED(0|1) HIDE_TREES
set -euo pipefail

cmake=$1
build=$2
src=$3
hardened=$4
hide_trees=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
case "$work/" in
  "$src"/* | "$build"/*) fail "the temporary directory $work is inside the trees this test hides" ;;
esac

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.out" 2>&1 ||
  fail "cmake --install ended with status $?: $(cat "$work/install.out")"
bin=$prefix/bin/torvanecli
cloud=$prefix/libexec/torvanecli/torvanecli-cloud
[[ $(ls -A "$prefix" | tr '\n' ' ') == "bin libexec " ]] ||
  fail "the install wrote other than bin/ and libexec/: $(ls -A "$prefix")"
for program in "$bin" "$cloud"; do
  dir=$(dirname "$program")
  name=$(basename "$program")
  debug=$dir/.debug/$name.debug
  [[ -x $program ]] || fail "no program at $program"
  [[ -f $debug && ! -x $debug ]] || fail "no debug file (not executable) at $debug"
  sections=$(readelf -SW "$program")
  grep -qE '\.(debug_info|symtab) ' <<<"$sections" && fail "the installed $name is not stripped"
  grep -q '\.gnu_debuglink ' <<<"$sections" || fail "the installed $name has no .gnu_debuglink"
  # readelf follows the link as a debugger does (by name, beside the program
  # and in its .debug/) and takes the file only when its CRC matches.
  links=$(cd "$dir" && readelf --debug-dump=links "$name" 2>&1)
  grep -q "Found separate debug info file: .debug/$name.debug" <<<"$links" ||
    fail "the debug link of $name does not lead to the installed debug file: $links"
  grep -q '\.debug_info ' <(readelf -SW "$debug" 2>/dev/null) || fail "the debug file $debug holds no .debug_info"
  if [[ $hardened == 1 ]]; then
    "$src/scripts/check-hardening.sh" "$program" >"$work/check.out" 2>&1 || fail "$(cat "$work/check.out")"
  fi
done

# What the built program answers, from the build tree.
mkdir "$work/home" "$work/run"
run() {  # run OUT ARGS...: the program (argument 2) as a user runs it
  local out=$1
  shift
  (cd "$work/run" && env -u TORVANE_BINARY_DIR HOME="$work/home" "$@") >"$out" 2>&1
}
run "$work/built.version" "$build/torvanecli" version || fail "the built program's version failed"
run "$work/built.help" "$build/torvanecli" install-completion --help || fail "the built program's help failed"
run "$work/built.apply" "$build/torvanecli" apply --help || fail "the built program's apply help failed"

# The installed one, with the trees hidden. Some sandboxes grant a user
# namespace but no mounts in it (or show the trees under another path inside
# it), and some refuse Landlock, so each way is tried once as a whole, in
# turn; the build tree is covered first, as it may lie in the source tree.
hide=()
unhidden=""
try_hide() {  # try_hide WAY WRAPPER...: takes the wrapper if none works yet and it does
  local way=$1
  shift
  ((${#hide[@]} == 0)) || return 0
  if "$@" true >"$work/hide.out" 2>&1; then
    hide=("$@")
    echo "the installed program runs with the trees hidden ($way)"
  else
    unhidden+=" $way: $(tr -s '\n' ' ' <"$work/hide.out" | sed 's/ *$//')."
  fi
}
try_hide "empty mounts" unshare --user --map-root-user --mount sh -c \
  'mount -t tmpfs none "$2" && mount -t tmpfs none "$1" && shift 2 && exec "$@"' sh "$src" "$build"
try_hide "Landlock" "$hide_trees" "$build" "$src" --
check() {  # check NAME ARGS...
  local name=$1
  shift
  run "$work/installed.$name" "${hide[@]}" "$bin" "$@" ||
    fail "installed: torvanecli $* ended with status $?: $(cat "$work/installed.$name")"
  cmp -s "$work/built.$name" "$work/installed.$name" ||
    fail "installed: torvanecli $* answers otherwise than the built program:
$(diff "$work/built.$name" "$work/installed.$name")"
}
check version version
grep -q '^Version: version.Version{TorvaneCLIVersion:' "$work/installed.version" ||
  fail "installed: version printed $(cat "$work/installed.version")"
check help install-completion --help
grep -q 'torvanecli install-completion \[flags\]' "$work/installed.help" ||
  fail "installed: install-completion --help printed $(cat "$work/installed.help")"
# apply runs in the cloud part, which the installed launcher finds in the
# prefix, not in the build tree.
check apply apply --help
grep -q 'torvanecli apply \[flags\]' "$work/installed.apply" ||
  fail "installed: apply --help printed $(cat "$work/installed.apply")"
if ((${#hide[@]})); then
  # The hiding works: to the program's view each tree is empty, gone (a
  # build tree inside the source tree) or closed, and neither the source's
  # files nor the built program can be read.
  "${hide[@]}" sh -c 'for d; do [ ! -e "$d" ] || [ -z "$(ls -A "$d" 2>/dev/null)" ] || { ls -A "$d"; exit 1; }; done
                      ! cat "$1/CMakeLists.txt" 2>/dev/null && ! cat "$2/torvanecli" 2>/dev/null' sh \
    "$src" "$build" >"$work/hidden.out" 2>&1 || fail "the trees were not hidden: $(cat "$work/hidden.out")"
fi

# A second install finds the split files current and leaves the installed ones.
"$cmake" --install "$build" --prefix "$prefix" >"$work/again.out" 2>&1 || fail "the second install failed"
grep -q 'Splitting' "$work/again.out" && fail "the second install split the program again"
grep -q 'Up-to-date: .*/bin/torvanecli$' "$work/again.out" || fail "the second install did not find the program current: $(cat "$work/again.out")"
grep -q 'Up-to-date: .*/libexec/torvanecli/torvanecli-cloud$' "$work/again.out" ||
  fail "the second install did not find the cloud part current: $(cat "$work/again.out")"
if ((${#hide[@]} == 0)); then
  echo "SKIP: installed and ran $bin, every check passed, but with the source and build trees in its sight:" \
    "this system lets them be hidden neither way:$unhidden"
  exit 77
fi
echo "installed and ran $bin"
