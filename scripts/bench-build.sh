#!/usr/bin/env bash
# Prints what a build cost: the total time of its steps, split into test
# units, other units, precompiled headers, links and the rest, and the
# costliest units.
#
#   scripts/bench-build.sh [BUILD_DIR] [--cpu] [-n N] [-m REGEX]
#
# BUILD_DIR is the build tree (build/ by default) or its .ninja_log. The
# figures come from the ninja log (each step's wall time, which is its
# processor time on a machine that runs no more steps than it has cores);
# with --cpu they come from BUILD_DIR/.cpu_log instead, the processor time
# that scripts/cpu-time-launcher recorded for each step, which holds on a
# machine shared with other builds too. -n N lists the N costliest units
# (default 10); -m REGEX keeps only the steps whose output matches REGEX (an
# awk regular expression), e.g. -m 'provider/storage/' for one group's units
# and test program.
#
# Each output counts once, with its last build, so after an incremental
# build the figures mix that build's steps with earlier ones. A unit taken
# from the compiler cache counts as the moment ccache took to find it:
# for the cost of a clean build, build a new tree with CCACHE_DISABLE=1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build
top=10
match=
cpu=0
while (($#)); do
  case $1 in
    -n) top=$2; shift 2 ;;
    -m) match=$2; shift 2 ;;
    --cpu) cpu=1; shift ;;
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) dir=$1; shift ;;
  esac
done
log=$dir
if ((cpu)); then
  [[ -d "$log" ]] && log=$log/.cpu_log
  [[ -f "$log" ]] || { echo "bench-build: no processor-time log at $log (see scripts/cpu-time-launcher)" >&2; exit 1; }
else
  [[ -d "$log" ]] && log=$log/.ninja_log
  [[ -f "$log" ]] || { echo "bench-build: no ninja log at $log" >&2; exit 1; }
fi

awk -v top="$top" -v match_re="$match" -v cpu="$cpu" '
  BEGIN { FS = "\t" }
  /^#/ { next }
  # The last entry of each output is its latest build.
  cpu && NF >= 2 { start[$2] = 0; end[$2] = $1 * 1000; hash[$2] = $2 }
  !cpu && NF >= 5 { start[$4] = $1; end[$4] = $2; hash[$4] = $5 }
  END {
    n = 0
    for (out in start) {
      if (match_re != "" && out !~ match_re) continue
      # The outputs of one step (a generator writing four files) share its
      # times and command hash: count the step once.
      key = start[out] " " end[out] " " hash[out]
      if (key in seen) continue
      seen[key] = 1
      secs = (end[out] - start[out]) / 1000.0
      if (out ~ /\.gch$/) kind = "precompiled headers"
      else if (out ~ /_test\.cpp\.o$/ || out ~ /test_main\.cc\.o$/ || out ~ /_tests\.dir\/.*\.o$/) kind = "test units"
      else if (out ~ /\.(o|obj)$/) kind = "other units"
      else if (out ~ /\.a$/) kind = "archives"
      else if (out ~ /(CMakeFiles|\.cmake|verify_globs|\.ninja|Makefile)/ || out ~ /\.(cc|h|cpp|hxx|pch|txt)$/) kind = "generators and the rest"
      else kind = "links"
      total += secs
      bykind[kind] += secs
      count[kind]++
      if (out ~ /\.(o|obj|gch)$/) {
        # "DIR/CMakeFiles/TARGET.dir/SOURCE.o" reads "TARGET: SOURCE" (a
        # unity batch: "TARGET: Unity/unity_batchN_cxx.cxx").
        unit = out
        target = out
        if (match(target, /CMakeFiles\/[^\/]*\.dir\//)) {
          target = substr(target, RSTART + 11, RLENGTH - 16)
          unit = substr(unit, RSTART + RLENGTH)
        }
        sub(/\.o$/, "", unit)
        gsub(/__\//, "", unit)
        units[++n] = sprintf("%9.1f s  %s: %s", secs, target, unit)
        unitsecs[n] = secs
      }
    }
    printf "%9.1f s  in total (%d steps)\n", total, length(seen)
    split("test units|other units|precompiled headers|links|archives|generators and the rest", order, "|")
    for (i = 1; i <= 6; i++)
      if (order[i] in bykind)
        printf "%9.1f s  %s (%d)\n", bykind[order[i]], order[i], count[order[i]]
    # Selection of the costliest units, without relying on an external sort.
    if (n > 0) print "costliest units:"
    for (k = 1; k <= top && k <= n; k++) {
      best = 0
      for (i = 1; i <= n; i++) if (!(i in shown) && (best == 0 || unitsecs[i] > unitsecs[best])) best = i
      shown[best] = 1
      print units[best]
    }
  }
' "$log"
