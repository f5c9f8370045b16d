#include "cli/pkg/structuredout/writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <unistd.h>

#include "testing/failing_writer.h"
#include "testing/fake_clock.h"

namespace cli::structuredout {
namespace {

using Strings = std::vector<std::string>;

class FailingSink final : public platform::fs::Writer {
 public:
  platform::Status Write(std::string_view) override { return platform::Fail("sink closed"); }
};

struct Fixture {
  torvane_testing::FakeClock clock;
  std::shared_ptr<platform::fs::StringWriter> sink = std::make_shared<platform::fs::StringWriter>();
  StructuredWriter w{sink, "stdout", clock};

  // The body of each message ("<none>" when it has no body member).
  Strings Bodies() const {
    Strings out;
    std::string text = sink->Text();
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      auto j = nlohmann::json::parse(text.substr(start, nl - start));
      out.push_back(j.contains("body") ? j["body"].get<std::string>() : "<none>");
    }
    EXPECT_EQ(start, text.size()) << "every message ends with a line feed";
    return out;
  }
};

TEST(StructuredWriterTest, SplitsWritesIntoMessages) {
  struct Case {
    const char* name;
    Strings writes;
    Strings bodies;
  };
  const Case cases[] = {
      {"one line", {"hello\n"}, {"hello"}},
      {"no line feed is sent at once", {"abc", "def\n"}, {"abc", "def"}},
      {"text after the last line feed waits", {"abc\ndef", "ghi\n"}, {"abc", "defghi"}},
      {"lone line feed has no body", {"\n"}, {"<none>"}},
      {"several lines in one write", {"a\nb\n\nc\n"}, {"a", "b", "<none>", "c"}},
      {"empty write sends nothing", {""}, {}},
      {"progress rewrites", {"\r50%", "\r        \r100%\n"}, {"\r50%", "\r        \r100%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (const auto& w : c.writes) ASSERT_TRUE(f.w.Write(w));
    EXPECT_EQ(f.Bodies(), c.bodies);
  }
}

TEST(StructuredWriterTest, FlushSendsTheUnfinishedLine) {
  Fixture f;
  ASSERT_TRUE(f.w.Write("abc\ndef"));
  ASSERT_TRUE(f.w.Flush());
  ASSERT_TRUE(f.w.Flush());  // nothing left
  EXPECT_EQ(f.Bodies(), (Strings{"abc", "def"}));
}

TEST(StructuredWriterTest, MessageMembersInOrder) {
  torvane_testing::FakeClock clock(platform::TimePoint(std::chrono::seconds(1700000000)));
  auto sink = std::make_shared<platform::fs::StringWriter>();
  StructuredWriter w(sink, "stderr", clock);
  ASSERT_TRUE(w.Write("a \"quoted\" <b>\n"));
  std::string line = sink->Text();
  std::string ts = FormatTimestamp(clock.Now(), LocalOffset(clock.Now()));
  EXPECT_EQ(line, "{\"version\":\"1\",\"timestamp\":\"" + ts +
                      "\",\"stream\":\"stderr\",\"body\":\"a \\\"quoted\\\" \\u003cb\\u003e\"}\n");
  EXPECT_FALSE(StructuredWriter(std::make_shared<FailingSink>(), "stdout").Write("x\n"));
}

TEST(StructuredOutputTest, EncodeLeavesOutEmptyMembers) {
  OutputMessage m;
  m.Timestamp = platform::TimePoint(std::chrono::seconds(0));
  EXPECT_EQ(Encode(m, 0), "{\"timestamp\":\"1970-01-01T00:00:00Z\"}");
  m.Version = "1";
  m.Verbosity = "2";
  m.Error = std::make_shared<ErrorDetail>(ErrorDetail{"boom", "ctx"});
  EXPECT_EQ(Encode(m, 0),
            "{\"version\":\"1\",\"timestamp\":\"1970-01-01T00:00:00Z\",\"verbosity\":\"2\","
            "\"error_detail\":{\"error\":\"boom\",\"context\":\"ctx\"}}");
}

TEST(StructuredOutputTest, Timestamps) {
  using namespace std::chrono;
  const platform::TimePoint base(seconds(1700000000));
  struct Case {
    platform::TimePoint t;
    int offset;
    std::string want;
  };
  const Case cases[] = {
      {base, 0, "2023-11-14T22:13:20Z"},
      {base + milliseconds(500), 0, "2023-11-14T22:13:20.5Z"},
      {base + microseconds(123450), 3600, "2023-11-14T23:13:20.12345+01:00"},
      {base + nanoseconds(1), -(5 * 3600 + 30 * 60), "2023-11-14T16:43:20.000000001-05:30"},
      {base + nanoseconds(999999999), 0, "2023-11-14T22:13:20.999999999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTimestamp(c.t, c.offset), c.want);
}

TEST(StructuredOutputTest, JsonEscapes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\r\n\t", "\"\\r\\n\\t\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"<a&b>", "\"\\u003ca\\u0026b\\u003e\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", "\"\\u2028|\\u2029\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"bad\xff", "\"bad\\ufffd\""},
      {"\xc3", "\"\\ufffd\""},                  // truncated sequence
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},       // overlong
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(QuoteJson(c.in), c.want);
  }
}

TEST(StructuredOutputTest, CopyStreamSplitsLongLinesAndKeepsTheTail) {
  Fixture f;
  auto pipe = platform::fs::MakePipe();
  ASSERT_TRUE(pipe);
  std::string long_line(40000, 'x');
  std::thread writer([&] {
    ASSERT_TRUE(platform::fs::WriteAll(pipe->write.Get(), long_line + "\nlast without feed"));
    pipe->write.Reset();
  });
  CopyStream(pipe->read.Get(), f.w);
  writer.join();
  Strings bodies = f.Bodies();
  ASSERT_GE(bodies.size(), 3u);
  EXPECT_EQ(bodies.back(), "last without feed");
  std::string joined;
  for (std::size_t i = 0; i + 1 < bodies.size(); ++i) joined += bodies[i];
  EXPECT_EQ(joined, long_line);
}

TEST(StructuredOutputTest, CopyStreamKeepsDrainingAfterTheSinkFails) {
  StructuredWriter w(std::make_shared<FailingSink>(), "stdout");
  auto pipe = platform::fs::MakePipe();
  ASSERT_TRUE(pipe);
  // Far more than a pipe holds: the writer finishes only if the copy goes on reading.
  std::thread writer([&] {
    std::string chunk(64 * 1024, 'y');
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(platform::fs::WriteAll(pipe->write.Get(), chunk));
    pipe->write.Reset();
  });
  CopyStream(pipe->read.Get(), w);
  writer.join();
}

// A sink that takes its first `good` writes and fails every later one.
class FailsAfter final : public platform::fs::Writer {
 public:
  explicit FailsAfter(int good) : good_(good) {}
  platform::Status Write(std::string_view) override {
    if (good_ == 0) return platform::Fail("write: broken pipe");
    --good_;
    return platform::Ok();
  }

 private:
  int good_;
};

// The copy gives the first write its sink refused, even where every later
// one would go through, and writes nothing after it (no text with a piece
// missing). 100 KB of lines take several reads of the pipe, so a copy that
// kept the status of its last write would see the later ones succeed.
TEST(StructuredOutputTest, CopyStreamGivesTheFirstFailure) {
  std::string lines;
  while (lines.size() < 100 * 1024) lines += "a line of output\n";
  struct Case {
    const char* name;
    std::shared_ptr<platform::fs::Writer> sink;
    std::string input;
    std::string error;  // empty: the copy succeeds
  };
  auto once = std::make_shared<torvane_testing::FailingWriter>(1);
  const Case cases[] = {
      {"a sink that fails once", once, lines, "write: no space left on device"},
      {"a sink that always fails", std::make_shared<torvane_testing::FailingWriter>(1 << 30), lines,
       "write: no space left on device"},
      // "x" is sent at once, "y" waits for the end: its message is the third write.
      {"the unfinished last line cannot be sent", std::make_shared<FailsAfter>(2), "x\ny", "write: broken pipe"},
      {"a sink that takes everything", std::make_shared<platform::fs::StringWriter>(), lines, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StructuredWriter w(c.sink, "stdout");
    auto pipe = platform::fs::MakePipe();
    ASSERT_TRUE(pipe);
    std::thread writer([&] {
      EXPECT_TRUE(platform::fs::WriteAll(pipe->write.Get(), c.input));
      pipe->write.Reset();
    });
    platform::Status copied = CopyStream(pipe->read.Get(), w);
    writer.join();
    if (c.error.empty()) {
      EXPECT_TRUE(copied) << copied.error().Message();
    } else {
      ASSERT_FALSE(copied);
      EXPECT_EQ(copied.error().Message(), c.error);
    }
  }
  EXPECT_EQ(once->Text(), "") << "written after the failure";
}

TEST(StructuredOutputTest, StreamsInTheContext) {
  platform::Context plain = platform::Context::Background();
  EXPECT_FALSE(Enabled(plain));
  EXPECT_EQ(&Stdout(plain), &platform::fs::Stdout());
  EXPECT_EQ(&Stderr(plain), &platform::fs::Stderr());
  platform::Context structured = WithStructuredOutput(plain);
  EXPECT_TRUE(Enabled(structured));
  EXPECT_TRUE(Enabled(structured.WithValue(7)));
  EXPECT_NE(dynamic_cast<StructuredWriter*>(&Stdout(structured)), nullptr);
  EXPECT_NE(&Stdout(structured), &Stderr(structured));
  EXPECT_FALSE(CaptureProcessStreams(plain));
}

}  // namespace
}  // namespace cli::structuredout
