#!/usr/bin/env bash
# scripts/check-hardening.sh against small programs built with everything
# the normal build uses, and with one mitigation left out each: it must pass
# the first and fail each other one, naming what is missing.
#
#   check_hardening_test.sh CHECK_SCRIPT CXX
set -euo pipefail

check=$(realpath "$1")
cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Two units: one copies into a stack buffer (fortified, protected), the
# other calls it.
cat >copy.cpp <<'EOF'
#include <cstdio>
#include <cstring>
int copy(char* out, const char* in, unsigned n) {
  char buf[16];
  std::memcpy(buf, in, n);
  return std::snprintf(out, n, "%s", buf);
}
EOF
cat >main.cpp <<'EOF'
int copy(char* out, const char* in, unsigned n);
int main() { char out[8]; return copy(out, "abc", 4) == 3 ? 0 : 1; }
EOF
compile=(-O2 -fPIE -fstack-protector-strong -fstack-clash-protection -D_FORTIFY_SOURCE=2 -frecord-gcc-switches)
[[ $(uname -m) == x86_64 || $(uname -m) == i?86 ]] && compile+=(-fcf-protection)
link=(-pie -Wl,-z,relro,-z,now,-z,noexecstack)

failures=0
# case NAME EXPECTED MAIN_FLAGS LINK_FLAGS: builds main.cpp with the normal
# flags plus MAIN_FLAGS, links with the normal flags plus LINK_FLAGS, and
# expects the check to pass (EXPECTED "") or to fail naming EXPECTED.
case_() {
  local name=$1 expected=$2 main_flags=$3 link_flags=$4
  # shellcheck disable=SC2086
  "$cxx" "${compile[@]}" -c copy.cpp -o copy.o &&
    "$cxx" "${compile[@]}" $main_flags -c main.cpp -o main.o &&
    "$cxx" "${link[@]}" $link_flags copy.o main.o -o "$name" || { echo "FAIL $name: does not build"; failures=$((failures + 1)); return; }
  ./"$name" || { echo "FAIL $name: the program does not run"; failures=$((failures + 1)); return; }
  local out rc=0
  out=$("$check" "./$name" 2>&1) || rc=$?
  if [[ -z $expected && $rc != 0 ]]; then
    echo "FAIL $name: the check failed a hardened program: $out"
    failures=$((failures + 1))
  elif [[ -n $expected && ($rc == 0 || $out != *"$expected"*) ]]; then
    echo "FAIL $name: expected the check to report \"$expected\", got status $rc: $out"
    failures=$((failures + 1))
  fi
}

case_ hardened "" "" ""
case_ no-pie "position-independent" "-fno-PIE" "-no-pie"
case_ lazy-binding "immediate binding" "" "-Wl,-z,lazy"
case_ partial-relro "RELRO (no GNU_RELRO" "" "-Wl,-z,norelro,-z,lazy"
case_ executable-stack "non-executable stack" "" "-Wl,-z,execstack"
case_ unit-without-protector "without stack-protector-strong" "-fno-stack-protector" ""
case_ unit-weaker-protector "without stack-protector-strong" "-fstack-protector" ""
case_ unit-without-clash "without stack-clash-protection" "-fno-stack-clash-protection" ""
case_ unit-at-O0 "without optimisation" "-O0 -U_FORTIFY_SOURCE" ""
if [[ " ${compile[*]} " == *" -fcf-protection "* ]]; then
  case_ unit-without-cf "without cf-protection" "-fcf-protection=none" ""
fi
# A program none of whose units is fortified imports no __*_chk function.
without() {  # without FLAG: the normal compile flags but FLAG
  local kept=() flag
  for flag in "${compile[@]}"; do [[ $flag == "$1" ]] || kept+=("$flag"); done
  compile=("${kept[@]}")
}
without -D_FORTIFY_SOURCE=2
case_ unfortified "_FORTIFY_SOURCE (no checking" "" ""
without -frecord-gcc-switches
case_ unrecorded "recorded compile switches" "" ""

# The compile database: a unit whose last word on _FORTIFY_SOURCE is not
# level 2 or 3 is named.
cat >compile_commands.json <<'EOF'
[
{
  "directory": "/b",
  "command": "/usr/bin/c++ -D_FORTIFY_SOURCE=2 -O2 -o a.o -c /s/a.cpp",
  "file": "/s/a.cpp"
},
{
  "directory": "/b",
  "command": "/usr/bin/c++ -D_FORTIFY_SOURCE=2 -O2 -U_FORTIFY_SOURCE -o b.o -c /s/b.cpp",
  "file": "/s/b.cpp"
},
{
  "directory": "/b",
  "command": "/usr/bin/c++ -D_FORTIFY_SOURCE=2 -D_FORTIFY_SOURCE=1 -o c.o -c /s/c.cpp",
  "file": "/s/c.cpp"
}
]
EOF
out=$("$check" ./hardened compile_commands.json 2>&1) && { echo "FAIL: the check passed unfortified compile commands"; failures=$((failures + 1)); }
for unit in b c; do
  grep -q "^  /s/$unit.cpp$" <<<"$out" || { echo "FAIL: /s/$unit.cpp not named: $out"; failures=$((failures + 1)); }
done
grep -q "/s/a.cpp" <<<"$out" && { echo "FAIL: the fortified /s/a.cpp named: $out"; failures=$((failures + 1)); }

((failures == 0)) || exit 1
echo "the check passes the hardened program and names each left-out mitigation"
