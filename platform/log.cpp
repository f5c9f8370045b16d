/*
 * Formats log lines and hands them to a replaceable sink, or to stderr when none is set. Write
 * adds severity, time and source position and ends the process after a fatal message; PlainWrite
 * adds only date and time. Each has its own sink, but one mutex guards both sinks and the output,
 * so lines written here by different threads do not mix.
 */
#include "platform/log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace platform::log {
namespace {

// Relaxed order is enough because no other data here is published through this value.
std::atomic<int> g_verbosity{0};
std::mutex g_mu;
// Built on first use, so it also works when called during the static initialization of other code.
Sink& OutputSink() {
  static Sink sink;
  return sink;
}
Sink& PlainSink() {
  static Sink sink;
  return sink;
}

std::string_view BaseName(std::string_view path) {
  auto pos = path.rfind('/');
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

}  // namespace

int Verbosity() { return g_verbosity.load(std::memory_order_relaxed); }
void SetVerbosity(int v) { g_verbosity.store(v, std::memory_order_relaxed); }

void SetOutput(Sink sink) {
  std::lock_guard lock(g_mu);
  OutputSink() = std::move(sink);
}

void Write(Severity s, std::string_view message, const std::source_location& where) {
  static const char kLetters[] = {'I', 'W', 'E', 'F'};
  auto now = std::chrono::system_clock::now();
  auto t = std::chrono::system_clock::to_time_t(now);
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char head[64];
  // Gives, for example, "W0307 09:05:02.000042 " for a warning on 7 March; tm_mon counts from 0,
  // hence the + 1.
  std::snprintf(head, sizeof head, "%c%02d%02d %02d:%02d:%02d.%06lld ", kLetters[static_cast<int>(s)], tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(us));
  std::string line = head;
  line += BaseName(where.file_name());
  line += ':';
  line += std::to_string(where.line());
  line += "] ";
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  {
    std::lock_guard lock(g_mu);
    if (OutputSink()) {
      // Runs with g_mu held, so a sink must not log or replace a sink itself.
      OutputSink()(line);
    } else {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
  }
  // Comes after the lock is released, so exit handlers that log can still take the mutex.
  if (s == Severity::kFatal) std::exit(255);
}

void SetPlainOutput(Sink sink) {
  std::lock_guard lock(g_mu);
  PlainSink() = std::move(sink);
}

void PlainWrite(std::string_view message) {
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char head[64];
  std::snprintf(head, sizeof head, "%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line = head;
  line += message;
  if (line.back() != '\n') line += '\n';
  std::lock_guard lock(g_mu);
  if (PlainSink()) {
    PlainSink()(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace platform::log
