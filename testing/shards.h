// A test over many independent cases (every built type, every id), split
// into shards that are tests of their own: CTest runs each in a process of
// its own, side by side, and a program run as one process runs them all.
//
//   class EveryType : public torvane_testing::Sharded<8> {};
//   TEST_P(EveryType, ImportsCleanly) {
//     for (const std::string& type : Shard(AllTypes())) ...
//   }
//   TORVANE_SHARDS(EveryType);
//
// gives EveryType.ImportsCleanly/shard0 .. /shard7. The shards take the
// cases in turn (case i goes to shard i % N), so that costly neighbours are
// spread. What must hold over all the cases together (that there are more
// than so many) is checked before Shard.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace torvane_testing {

template <int N>
class Sharded : public ::testing::TestWithParam<int> {
 public:
  static_assert(N > 0);
  static constexpr int kShards = N;

 protected:
  // This shard's part of the cases, in their order.
  template <class T>
  std::vector<T> Shard(const std::vector<T>& all) const {
    std::vector<T> mine;
    for (size_t i = static_cast<size_t>(GetParam()); i < all.size(); i += N) mine.push_back(all[i]);
    return mine;
  }
};

inline std::string ShardName(const ::testing::TestParamInfo<int>& info) {
  return "shard" + std::to_string(info.param);
}

}  // namespace torvane_testing

#define TORVANE_SHARDS(suite) \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::Range(0, suite::kShards), ::torvane_testing::ShardName)
