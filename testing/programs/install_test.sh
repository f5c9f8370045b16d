#!/usr/bin/env bash
# The install step: `cmake --install` into a temporary prefix, then the
# installed program as a user has it: stripped, its debug information beside
# it and found through its link, its mitigations kept (in a hardened build),
# and `version` and `install-completion --help` answering as the built
# program does from a directory of its own, with the source and build trees
# out of sight (hidden under empty mounts where the system lets a user
# namespace mount them).
#
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR HARDENED(0|1)
set -euo pipefail

cmake=$1
build=$2
src=$3
hardened=$4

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
debug=$prefix/bin/.debug/torvanecli.debug
[[ -x $bin ]] || fail "no program at $bin"
[[ -f $debug && ! -x $debug ]] || fail "no debug file (not executable) at $debug"
[[ $(ls -A "$prefix") == bin ]] || fail "the install wrote more than bin/: $(ls -A "$prefix")"

sections=$(readelf -SW "$bin")
grep -qE '\.(debug_info|symtab) ' <<<"$sections" && fail "the installed program is not stripped"
grep -q '\.gnu_debuglink ' <<<"$sections" || fail "the installed program has no .gnu_debuglink"
# readelf follows the link as a debugger does (by name, beside the program
# and in its .debug/) and takes the file only when its CRC matches.
links=$(cd "$prefix/bin" && readelf --debug-dump=links torvanecli 2>&1)
grep -q 'Found separate debug info file: .debug/torvanecli.debug' <<<"$links" ||
  fail "the debug link does not lead to the installed debug file: $links"
grep -q '\.debug_info ' <(readelf -SW "$debug" 2>/dev/null) || fail "the debug file holds no .debug_info"
if [[ $hardened == 1 ]]; then
  "$src/scripts/check-hardening.sh" "$bin" >"$work/check.out" 2>&1 || fail "$(cat "$work/check.out")"
fi

# What the built program answers, from the build tree.
mkdir "$work/home" "$work/run"
run() {  # run OUT ARGS...: the program (argument 2) as a user runs it
  local out=$1
  shift
  (cd "$work/run" && env -u TORVANE_BINARY_DIR HOME="$work/home" "$@") >"$out" 2>&1
}
run "$work/built.version" "$build/torvanecli" version || fail "the built program's version failed"
run "$work/built.help" "$build/torvanecli" install-completion --help || fail "the built program's help failed"

# The installed one, with the trees hidden where a user namespace may mount.
# Some sandboxes grant the namespace but not the mounts (or show the trees
# under another path inside it), so the wrapper is tried once as a whole.
hide=(unshare --user --map-root-user --mount sh -c
      'mount -t tmpfs none "$1" && mount -t tmpfs none "$2" && shift 2 && exec "$@"' sh "$src" "$build")
if ! "${hide[@]}" true >"$work/hide.out" 2>&1; then
  echo "note: the source and build trees cannot be hidden here; they stay visible to the installed program: $(cat "$work/hide.out")"
  hide=()
fi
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
if ((${#hide[@]})); then
  # The hiding works: the trees are empty to the program's view.
  "${hide[@]}" ls -A "$src" "$build" >"$work/hidden.out" 2>&1
  [[ $(grep -cv ':$\|^$' "$work/hidden.out") == 0 ]] || fail "the trees were not hidden: $(cat "$work/hidden.out")"
fi

# A second install finds the split files current and leaves the installed ones.
"$cmake" --install "$build" --prefix "$prefix" >"$work/again.out" 2>&1 || fail "the second install failed"
grep -q 'Splitting' "$work/again.out" && fail "the second install split the program again"
grep -q 'Up-to-date: .*/bin/torvanecli$' "$work/again.out" || fail "the second install did not find the program current: $(cat "$work/again.out")"
echo "installed and ran $bin"
