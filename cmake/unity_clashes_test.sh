#!/usr/bin/env bash
# cmake/unity_clashes_test.sh: cmake/unity-clashes.awk on small batches, each
# a few files and the lines it must print (which files leave the batch).
set -euo pipefail
script=$(cd "$(dirname "$0")" && pwd)/unity-clashes.awk
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0

# check NAME EXPECTED FILE...: the output, with the directory taken out of
# the paths, must be EXPECTED.
check() {
  local name=$1 expected=$2
  shift 2
  local got
  got=$(cd "$dir" && awk -f "$script" "$@")
  if [[ "$got" != "$expected" ]]; then
    echo "FAIL $name: expected"
    printf '%s\n' "${expected:-(nothing)}"
    echo "got"
    printf '%s\n' "${got:-(nothing)}"
    failed=1
  else
    echo "ok   $name"
  fi
}

# Helpers, constants and types of anonymous namespaces clash when they share
# a name and a namespace; the first file stays.
cat >"$dir/a.cpp" <<'EOF'
namespace provider::network {
namespace {
constexpr int kOptionalNew = 1;
std::string Text(const json& j) { return j.dump(); }
struct Case { int a; };
}  // namespace
Status RegisterA() { return {}; }
}  // namespace provider::network
EOF
cat >"$dir/b.cpp" <<'EOF'
namespace provider::network {
namespace {
const char* kB = "}";  // a brace in a literal: "{"
std::string Text(int i) { return std::to_string(i); }
}
Status RegisterA(int) { return {}; }
}
EOF
check "helpers of one name" $'b.cpp\tprovider::network::Text\ta.cpp' a.cpp b.cpp

cat >"$dir/c.cpp" <<'EOF'
namespace provider::disks {
namespace {
std::string Text(int i) { return std::to_string(i); }
}
}
EOF
check "another namespace" "" a.cpp c.cpp

# External functions may be overloaded across files; static ones may not.
cat >"$dir/d.cpp" <<'EOF'
namespace provider::network {
Status RegisterA(long) { return {}; }
static int Count() { return 1; }
}
EOF
cat >"$dir/e.cpp" <<'EOF'
namespace provider::network {
static int Count() { return 2; }
}
EOF
check "external and static functions" $'e.cpp\tprovider::network::Count\td.cpp' a.cpp d.cpp e.cpp

# Aliases clash only when they differ; using-declarations go together.
cat >"$dir/alias_a.cpp" <<'EOF'
namespace {
using json = nlohmann::json;
using ::testing::HasSubstr;
namespace pb = ::torvane::iam::v1;
}
EOF
cat >"$dir/alias_b.cpp" <<'EOF'
namespace {
using json = ::nlohmann::json;
using testing::HasSubstr;
namespace pb = ::torvane::lorrix::admin::v2;
}
EOF
check "aliases" $'alias_b.cpp\tpb\talias_a.cpp' alias_a.cpp alias_b.cpp

# Tests, matchers and enumerators are names too; raw strings hide braces.
cat >"$dir/h_test.cpp" <<'EOF'
namespace {
enum Mode { kRead, kWrite = 2 };
constexpr const char* kDoc = R"json({"a": {"b": 1}})json";
MATCHER_P(HasName, name, "") { return arg.name == name; }
}
TEST(Fixture, Works) { EXPECT_EQ(1'000, 1000); }
EOF
cat >"$dir/i_test.cpp" <<'EOF'
namespace {
constexpr int kWrite = 3;
}
EOF
cat >"$dir/j_test.cpp" <<'EOF'
TEST(Fixture, Works) {
  auto s = R"(
  }
  )";
}
EOF
cat >"$dir/k_test.cpp" <<'EOF'
#define CHECK_OK(x) EXPECT_TRUE((x).ok())
EOF
cat >"$dir/l_test.cpp" <<'EOF'
#define CHECK_OK(x) ASSERT_TRUE((x).ok())
EOF
check "tests, enumerators, macros" $'i_test.cpp\tkWrite\th_test.cpp\nj_test.cpp\ttest Fixture.Works\th_test.cpp\nl_test.cpp\t#define CHECK_OK\tk_test.cpp' \
  h_test.cpp i_test.cpp j_test.cpp k_test.cpp l_test.cpp
cat >"$dir/n_test.cpp" <<'EOF'
namespace {
MATCHER_P(HasName, name, "") { return true; }
}
EOF
check "matchers" $'n_test.cpp\tHasName\th_test.cpp' h_test.cpp n_test.cpp

# A file it cannot read leaves the batch.
printf 'namespace a {\nvoid F() {\n' >"$dir/m.cpp"
check "unbalanced braces" $'m.cpp\t?\t?' a.cpp m.cpp

exit $failed
