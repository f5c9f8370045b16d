/*
 * Turns text output into JSON messages, one per line. A StructuredWriter splits its input into
 * lines, and each passes through gotLine and Encode to the sink. WithStructuredOutput stores a
 * pair of writers in a context, over duplicates of descriptors 1 and 2, where Stdout and Stderr
 * find them. CaptureProcessStreams needs such a context: it puts pipes in place of the two
 * descriptors and starts a copy thread for each, tracked in one process-wide Capture.
 * DrainProcessStreams then ends the threads, after which StdoutCopyStatus can tell whether the
 * stdout copy failed.
 */
#include "cli/pkg/structuredout/writer.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace cli::structuredout {
namespace {

using platform::Status;

// A sink that owns its descriptor.
class OwnedFdWriter final : public platform::fs::Writer {
 public:
  explicit OwnedFdWriter(int fd) : fd_(fd) {}
  Status Write(std::string_view data) override {
    if (!fd_) return platform::Fail("write: bad file descriptor");
    return platform::fs::WriteAll(fd_.Get(), data);
  }

 private:
  platform::fs::Fd fd_;
};

struct streams {
  std::shared_ptr<StructuredWriter> stdout_writer;
  std::shared_ptr<StructuredWriter> stderr_writer;
};

const char kHex[] = "0123456789abcdef";

void AppendU(std::string& out, unsigned cp) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xf];
}

// The length of the valid UTF-8 sequence at s[i] (and its code point), or 0.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, unsigned* cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned c = b(i);
  std::size_t len;
  unsigned min;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if ((c & 0xe0) == 0xc0) {
    // min is the smallest code point that needs this many bytes; the check at the end uses it to
    // reject overlong forms. The mask strips the length bits from the lead byte.
    len = 2, min = 0x80, c &= 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    len = 3, min = 0x800, c &= 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    len = 4, min = 0x10000, c &= 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
    c = (c << 6) | (b(i + k) & 0x3f);
  }
  // Rejects overlong forms (c0 80 decodes to 0, below 0x80), values past the Unicode range, and
  // surrogates.
  if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 0;
  *cp = c;
  return len;
}

// The copy threads of CaptureProcessStreams; never destroyed, since they may
// outlive static destruction when a pipe is held open by a child.
struct Capture {
  std::mutex mu;
  std::condition_variable cv;
  // Copy threads that have not finished yet; guarded by mu, and DrainProcessStreams waits for it
  // to reach zero.
  int running = 0;
  // Set while there is a capture to drain; clearing it makes later drain calls return at once.
  bool active = false;
  std::vector<std::thread> threads;
  std::optional<platform::Error> stdout_failure;
};
// Allocated and never freed, also because destroying a std::thread that is still joinable would
// terminate the process.
Capture& TheCapture() {
  static Capture* c = new Capture;
  return *c;
}

}  // namespace

std::string QuoteJson(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    unsigned cp = 0;
    std::size_t len = DecodeUtf8(s, i, &cp);
    // Each undecodable byte gives one replacement character and the scan moves on by one, so a
    // truncated e2 82 yields two.
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Escaped although JSON allows them raw, so the text can also be embedded in HTML or
      // JavaScript.
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029: AppendU(out, cp); break;
      default:
        if (cp < 0x20) AppendU(out, cp);
        else out.append(s.substr(i, len));
    }
    i += len;
  }
  return out + "\"";
}

// The offset in seconds east of UTC that applies at t itself, so daylight saving follows the
// message's time.
int LocalOffset(platform::TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return static_cast<int>(tm.tm_gmtoff);
}

std::string FormatTimestamp(platform::TimePoint t, int utc_offset_seconds) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  long long secs = ns / 1000000000;
  long long frac = ns % 1000000000;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ns becomes second -1
  // with fraction 999999999.
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  // Shifting the seconds first lets gmtime_r produce local wall time: second 0 with offset 3600
  // prints as 01:00:00+01:00.
  std::time_t local = static_cast<std::time_t>(secs + utc_offset_seconds);
  std::tm tm{};
  gmtime_r(&local, &tm);
  char head[64];
  std::snprintf(head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = head;
  // Trailing zeros are dropped, so half a second prints as ".5"; a zero fraction prints nothing,
  // and the trimming loop relies on a nonzero digit being there.
  if (frac) {
    char digits[32];
    std::snprintf(digits, sizeof digits, ".%09lld", frac);
    std::string f = digits;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  if (utc_offset_seconds == 0) return out + "Z";
  // The sign is taken once and the parts from absolute values: -12600 seconds is -210 minutes,
  // printed as -03:30.
  int off = utc_offset_seconds / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60);
  return out + zone;
}

std::string Encode(const OutputMessage& m, int utc_offset_seconds) {
  std::string out = "{";
  auto member = [&](const char* key, const std::string& value) {
    // Empty members are left out, so the message for a blank line has no "body".
    if (value.empty()) return;
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += QuoteJson(value);
  };
  member("version", m.Version);
  if (out.size() > 1) out += ',';
  out += "\"timestamp\":\"" + FormatTimestamp(m.Timestamp, utc_offset_seconds) + "\"";
  member("stream", m.Stream);
  member("body", m.Body);
  member("verbosity", m.Verbosity);
  if (m.Error) {
    // The leading comma needs no check, because the timestamp is always written before this.
    out += ",\"error_detail\":{";
    // Remembers where the inner object starts, so "context" gets a comma only if "error" was
    // written.
    std::size_t mark = out.size();
    if (!m.Error->Error.empty()) out += "\"error\":" + QuoteJson(m.Error->Error);
    if (!m.Error->Context.empty()) out += std::string(out.size() > mark ? "," : "") + "\"context\":" + QuoteJson(m.Error->Context);
    out += '}';
  }
  return out + "}";
}

StructuredWriter::StructuredWriter(std::shared_ptr<platform::fs::Writer> sink, std::string stream,
                                   platform::Clock& clock)
    : stream_(std::move(stream)), sink_(std::move(sink)), clock_(clock) {}

std::shared_ptr<StructuredWriter> newWriter(std::shared_ptr<platform::fs::Writer> sink, std::string stream) {
  return std::make_shared<StructuredWriter>(std::move(sink), std::move(stream));
}

// The caller must hold mu_: message and newline are separate sink writes, and the lock keeps
// another thread's line on this writer from landing between them.
Status StructuredWriter::gotLine(std::string_view line) {
  OutputMessage m;
  m.Version = "1";
  m.Timestamp = clock_.Now();
  m.Stream = stream_;
  m.Body = std::string(line);
  std::string encoded = Encode(m, LocalOffset(m.Timestamp));
  TV_TRY_STATUS(sink_->Write(encoded));
  return sink_->Write("\n");
}

// Text up to the first newline, or all of it when there is none, goes out at once, joined to any
// held text. Further complete lines follow, and what comes after the last newline is held for the
// next Write or Flush. So "a\nb" emits "a" and holds "b", and a following "c" emits "bc".
Status StructuredWriter::Write(std::string_view b) {
  if (b.empty()) return platform::Ok();
  std::lock_guard l(mu_);
  std::size_t nl = b.find('\n');
  std::string_view first = b.substr(0, nl);
  if (buffer_.empty()) {
    TV_TRY_STATUS(gotLine(first));
  } else {
    buffer_.append(first);
    // Emptied before the sink is called, so a failed write does not send the same text again next
    // time.
    std::string line = std::move(buffer_);
    buffer_.clear();
    TV_TRY_STATUS(gotLine(line));
  }
  if (nl == std::string_view::npos) return platform::Ok();
  std::size_t start = nl + 1;
  for (std::size_t next; (next = b.find('\n', start)) != std::string_view::npos; start = next + 1)
    TV_TRY_STATUS(gotLine(b.substr(start, next - start)));
  buffer_.append(b.substr(start));
  return platform::Ok();
}

Status StructuredWriter::Flush() {
  std::lock_guard l(mu_);
  if (buffer_.empty()) return platform::Ok();
  std::string line = std::move(buffer_);
  buffer_.clear();
  return gotLine(line);
}

platform::Context WithStructuredOutput(const platform::Context& ctx) {
  // Duplicates still reach the original streams after CaptureProcessStreams redirects 1 and 2;
  // writing to 1 itself would then feed messages back into the pipe. Starting at 3 keeps the
  // standard numbers free, and close-on-exec keeps the duplicates out of executed programs.
  auto out = std::make_shared<OwnedFdWriter>(::fcntl(1, F_DUPFD_CLOEXEC, 3));
  auto err = std::make_shared<OwnedFdWriter>(::fcntl(2, F_DUPFD_CLOEXEC, 3));
  return ctx.WithValue(streams{newWriter(out, "stdout"), newWriter(err, "stderr")});
}

platform::fs::Writer& Stdout(const platform::Context& ctx) {
  if (const streams* s = ctx.Value<streams>()) return *s->stdout_writer;
  return platform::fs::Stdout();
}

platform::fs::Writer& Stderr(const platform::Context& ctx) {
  if (const streams* s = ctx.Value<streams>()) return *s->stderr_writer;
  return platform::fs::Stderr();
}

bool Enabled(const platform::Context& ctx) { return ctx.Value<streams>() != nullptr; }

Status CopyStream(int fd, StructuredWriter& w) {
  std::string buf(32 * 1024, '\0');
  Status status = platform::Ok();
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // After a failed write the loop goes on reading and discards the data, since a full pipe would
    // block whoever writes to it. The first error is the one returned.
    if (status) status = w.Write(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  // Sends a last line that had no newline at its end.
  if (status) status = w.Flush();
  return status;
}

Status CaptureProcessStreams(const platform::Context& ctx) {
  const streams* s = ctx.Value<streams>();
  if (!s) return platform::Fail("structured output is not enabled");
  // A closed original stream must end its copy thread, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  Capture& cap = TheCapture();
  // Shared ownership lets the copy threads use the writers after the context is gone.
  std::shared_ptr<StructuredWriter> writers[2] = {s->stdout_writer, s->stderr_writer};
  for (int target : {1, 2}) {
    auto pipe = platform::fs::MakePipe();
    if (!pipe) return platform::Fail("unable to create pipe");
    // Pushes buffered text to the original stream before the switch, so it does not end up in the
    // pipe.
    std::fflush(target == 1 ? stdout : stderr);
    if (::dup2(pipe->write.Get(), target) < 0) return platform::Fail("unable to create pipe");
    // The target descriptor is now the write end; leaving this second one open would keep the
    // reader from ever seeing end of file.
    pipe->write.Reset();
    std::lock_guard l(cap.mu);
    // Counted under the lock before the thread exists, so its decrement cannot come first.
    ++cap.running;
    cap.active = true;
    cap.threads.emplace_back([read = std::make_shared<platform::fs::Fd>(pipe->read.Release()),
                              w = writers[target - 1], is_stdout = target == 1, &cap] {
      Status copied = CopyStream(read->Get(), *w);
      read->Reset();
      std::lock_guard l(cap.mu);
      if (is_stdout && !copied) cap.stdout_failure = copied.error();
      --cap.running;
      cap.cv.notify_all();
    });
  }
  // Runs the drain on a normal exit too; after an explicit call it finds active false and does
  // nothing.
  std::atexit(DrainProcessStreams);
  return platform::Ok();
}

void DrainProcessStreams() {
  Capture& cap = TheCapture();
  {
    std::lock_guard l(cap.mu);
    if (!cap.active) return;
    cap.active = false;
  }
  // Buffered stdio text must enter the pipes before the descriptors are replaced, or it would go
  // to /dev/null.
  std::fflush(stdout);
  std::fflush(stderr);
  // Replacing descriptors 1 and 2 closes the last write ends of the pipes
  // (unless a child still holds one), so the copy threads reach their end.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
  }
  std::unique_lock l(cap.mu);
  bool done = cap.cv.wait_for(l, std::chrono::seconds(5), [&] { return cap.running == 0; });
  if (!done) return;  // a child holds a pipe open; do not hang the exit
  // The threads have passed their last counted step here, so joining is short. After a timeout
  // they stay in the Capture unjoined.
  std::vector<std::thread> threads = std::move(cap.threads);
  l.unlock();
  for (auto& t : threads) t.join();
}

// A copy thread records its failure only when it ends, so ask after DrainProcessStreams; success
// before that may just mean the copy is still running. Failures on stderr are not kept.
Status StdoutCopyStatus() {
  Capture& cap = TheCapture();
  std::lock_guard l(cap.mu);
  if (cap.stdout_failure) return platform::Fail(*cap.stdout_failure);
  return platform::Ok();
}

}  // namespace cli::structuredout
