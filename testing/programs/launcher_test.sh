#!/usr/bin/env bash
# The launcher holds none of the program's cloud part: no code of the
# provider, the resource bridge, the RPC library or its messages. The cloud
# part is read with the same test, so that a pattern that matches nothing
# fails here too.
#
#   launcher_test.sh LAUNCHER CLOUD_PART
set -euo pipefail
launcher=$1
cloud=$2
pattern='(^| )(provider|bridge|grpc|google::protobuf)::|(^| )grpc_init$'
count() { nm -C --defined-only "$1" | grep -cE "$pattern" || true; }
in_cloud=$(count "$cloud")
((in_cloud > 0)) || { echo "FAIL: the check finds nothing in the cloud part $cloud"; exit 1; }
in_launcher=$(count "$launcher")
if ((in_launcher > 0)); then
  echo "FAIL: the launcher $launcher holds $in_launcher symbols of the cloud part, e.g.:"
  nm -C --defined-only "$launcher" | grep -E "$pattern" | head -5
  exit 1
fi
echo "the launcher holds none of the cloud part's $in_cloud symbols"
