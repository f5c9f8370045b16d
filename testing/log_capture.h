// Collects the diagnostic log's lines while alive (and sets the verbosity,
// restoring it afterwards). Lines may arrive from other threads while a test
// reads them: every reader takes a copy under the capture's lock.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"

namespace torvane_testing {

class LogCapture {
 public:
  explicit LogCapture(int verbosity = -1) : saved_(platform::log::Verbosity()) {
    if (verbosity >= 0) platform::log::SetVerbosity(verbosity);
    platform::log::SetOutput([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() {
    platform::log::SetOutput(nullptr);
    platform::log::SetVerbosity(saved_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::string All() const {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += l;
    return out;
  }
  bool Has(std::string_view text) const { return All().find(text) != std::string::npos; }
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return lines_.size();
  }

 private:
  int saved_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace torvane_testing
