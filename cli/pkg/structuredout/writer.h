// Structured output: every line written to standard output or standard error
// becomes one JSON object on the stream the process started with:
//   {"version":"1","timestamp":"2026-12-21T21:16:12.5+01:00","stream":"stdout","body":"text"}
// The writers live in the run's context; Stdout(ctx) and Stderr(ctx) give the
// structured writers when structured output is on, else the process's streams.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/context.h"
#include "platform/error.h"
#include "platform/fs/fd.h"

namespace cli::structuredout {

struct ErrorDetail {
  std::string Error;
  std::string Context;
};

// One JSON line. Empty members are left out, except timestamp.
struct OutputMessage {
  std::string Version;
  platform::TimePoint Timestamp;
  std::string Stream;
  std::string Body;
  std::string Verbosity;
  std::shared_ptr<ErrorDetail> Error;
};

// The JSON text of m, in member order, with the zone offset of local time
// (utc_offset_seconds east of UTC) in the timestamp.
std::string Encode(const OutputMessage& m, int utc_offset_seconds);
// A JSON string literal: quotes, backslashes and control characters escaped,
// '<', '>', '&', U+2028 and U+2029 as \u escapes, invalid UTF-8 as \ufffd.
std::string QuoteJson(std::string_view s);
// RFC 3339 with up to nine fractional digits, trailing zeros dropped.
std::string FormatTimestamp(platform::TimePoint t, int utc_offset_seconds);
// The offset of local time from UTC at t, in seconds.
int LocalOffset(platform::TimePoint t);

// Turns what is written into messages of one stream. Writes are serialised.
class StructuredWriter final : public platform::fs::Writer {
 public:
  StructuredWriter(std::shared_ptr<platform::fs::Writer> sink, std::string stream,
                   platform::Clock& clock = platform::SystemClock());
  platform::Status Write(std::string_view b) override;
  // Sends the text kept from a line not yet ended, if any.
  platform::Status Flush();

 private:
  platform::Status gotLine(std::string_view line);
  std::mutex mu_;
  std::string stream_;
  std::shared_ptr<platform::fs::Writer> sink_;
  platform::Clock& clock_;
  std::string buffer_;
};

std::shared_ptr<StructuredWriter> newWriter(std::shared_ptr<platform::fs::Writer> sink, std::string stream);

// A context carrying structured writers named "stdout" and "stderr" whose
// sinks are the process's standard output and error as they are now.
platform::Context WithStructuredOutput(const platform::Context& ctx);
platform::fs::Writer& Stdout(const platform::Context& ctx);
platform::fs::Writer& Stderr(const platform::Context& ctx);
bool Enabled(const platform::Context& ctx);

// Copies fd into w in chunks of up to 32 KiB until end of input; at the end,
// flushes w's unfinished line. After a failed Write it keeps reading (and
// drops the input), so that writers to the pipe never block. Returns the
// first failure (nothing is written after it, so no later write that goes
// through hides it).
platform::Status CopyStream(int fd, StructuredWriter& w);

// Makes the process's standard output and error the write ends of two pipes
// whose read ends two threads copy into Stdout(ctx) and Stderr(ctx). On
// success, DrainProcessStreams runs at exit.
platform::Status CaptureProcessStreams(const platform::Context& ctx);
// Closes the pipes' write ends and waits for the copy threads, so that no
// line written before is lost. Safe to call more than once.
void DrainProcessStreams();
// The first failure of the copy of standard output into its sink (Ok when
// every line was sent, or before CaptureProcessStreams). Complete once
// DrainProcessStreams has returned.
platform::Status StdoutCopyStatus();

}  // namespace cli::structuredout
