#!/usr/bin/env bash
# scripts/check-hardening.sh PROGRAM [COMPILE_COMMANDS]: fails, naming what is
# missing, unless PROGRAM carries every mitigation of the normal build
# (cmake/Release.cmake):
# - from its ELF headers: a position-independent executable, full RELRO with
#   immediate binding, a stack that is not executable, and the imports that
#   the stack protector and _FORTIFY_SOURCE leave (__stack_chk_fail, the
#   checking __*_chk functions);
# - from the switches each of our units recorded (.GCC.command.line, kept by
#   stripping): -fstack-protector-strong, -fstack-clash-protection,
#   -fcf-protection on x86, and optimisation (without it _FORTIFY_SOURCE does
#   nothing), each as the unit's last word on it.
# The compiler records no -D option, so whether each unit had
# _FORTIFY_SOURCE is read from COMPILE_COMMANDS (the build tree's
# compile_commands.json) when it is given.
set -euo pipefail
program=${1:?usage: check-hardening.sh PROGRAM [COMPILE_COMMANDS]}
commands=${2:-}
missing=()
miss() { missing+=("$1"); }

header=$(readelf -hW "$program")
dynamic=$(readelf -dW "$program")
segments=$(readelf -lW "$program")
imports=$(readelf --dyn-syms -W "$program" | awk '$7 == "UND" {print $8}' | sed 's/@.*//')

grep -q 'Type: *DYN' <<<"$header" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" ||
  miss "position-independent executable (ELF type DYN, DF_1_PIE)"
grep -q 'GNU_RELRO' <<<"$segments" || miss "RELRO (no GNU_RELRO segment)"
grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || miss "immediate binding (-z now)"
stack=$(awk '$1 == "GNU_STACK" {print $(NF-1)}' <<<"$segments")
[[ -n $stack && $stack != *E* ]] || miss "non-executable stack (GNU_STACK ${stack:-absent})"
grep -qx '__stack_chk_fail' <<<"$imports" || miss "stack protector (no __stack_chk_fail import)"
grep -vx '__stack_chk_fail' <<<"$imports" | grep -qE '^__[a-z0-9_]+_chk$' ||
  miss "_FORTIFY_SOURCE (no checking __*_chk import)"

# One record per distinct set of switches. A unit's last option of a kind is
# the one that holds.
x86=0
grep -qE 'Machine: *(Advanced Micro Devices X86-64|Intel 80386)' <<<"$header" && x86=1
records=$(readelf -p .GCC.command.line "$program" 2>/dev/null | sed -n 's/^ *\[ *[0-9a-f]*\] *//p' |
          grep -E '^GNU (C|C\+\+)' || true)
if [[ -z $records ]]; then
  miss "recorded compile switches (.GCC.command.line, -frecord-gcc-switches)"
else
  bad=$(awk -v x86="$x86" '
    {
      sp = ""; clash = ""; cf = ""; opt = "-O0"
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^-f(no-)?stack-protector/) sp = $i
        else if ($i ~ /^-f(no-)?stack-clash-protection$/) clash = $i
        else if ($i ~ /^-fcf-protection/) cf = $i
        else if ($i ~ /^-O/) opt = $i
      }
      why = ""
      if (sp != "-fstack-protector-strong" && sp != "-fstack-protector-all") why = why " stack-protector-strong"
      if (clash != "-fstack-clash-protection") why = why " stack-clash-protection"
      if (x86 && cf != "-fcf-protection=full" && cf != "-fcf-protection") why = why " cf-protection"
      if (opt == "-O0") why = why " optimisation"
      if (why != "" && ++n <= 10) print "  without" why ": " $0
    }
    END { if (n > 10) print "  and " n - 10 " more" }' <<<"$records")
  [[ -z $bad ]] || miss "compile switches of some units:"$'\n'"$bad"
fi

if [[ -n $commands ]]; then
  # Every compile command's last word on _FORTIFY_SOURCE must set level 2 or 3.
  unfortified=$(grep '^ *"command":' "$commands" | awk '
    {
      level = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^-D_FORTIFY_SOURCE=/) level = substr($i, 19)
        else if ($i == "-U_FORTIFY_SOURCE") level = ""
      }
      if (level != "2" && level != "3" && ++n <= 10) { unit = $NF; sub(/",?$/, "", unit); print "  " unit }
    }
    END { if (n > 10) print "  and " n - 10 " more" }' || true)
  [[ -z $unfortified ]] || miss "_FORTIFY_SOURCE=2 in the compile commands of:"$'\n'"$unfortified"
fi

if ((${#missing[@]})); then
  echo "$program lacks:" >&2
  printf -- '- %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "$program: PIE, full RELRO, immediate binding, non-executable stack, stack protector, fortified calls, stack clash and control-flow protection"
