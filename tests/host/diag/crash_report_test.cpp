// The host report's breadcrumb ring, escaping and fatal message, and the
// post-mortem report's members, written in-process.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/diag/crash_report.h"
#include "host/diag/post_mortem.h"
#include "host/json_escape.h"
#include "runtime/callstack/recomp_stack.h"
#include "support/json_lite.h"
#include "support/temp_dir.h"

namespace {

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The environment members as one JSON object.
JsonValue environment(void) {
  FILE *f = std::fopen("env.json", "w");
  std::fputs("{\n", f);
  host_report_dump_json(f);
  std::fputs("  \"end\": 0\n}\n", f);
  std::fclose(f);
  JsonValue v;
  std::string error;
  // EXPECT is used rather than ASSERT because gtest's fatal assertions only work in functions that
  // return void. On failure, the message shows both the parser's error and the raw file text.
  EXPECT_TRUE(json_parse(slurp("env.json"), &v, &error)) << error << slurp("env.json");
  return v;
}

// The reset runs before and after each test, so breadcrumbs and a fatal message from one test
// never show up in another's dump.
struct HostReport : ::testing::Test {
  TempDir dir;
  void SetUp() override { host_report_reset(); }
  void TearDown() override { host_report_reset(); }
};

TEST(JsonEscape, EscapesControlQuoteAndCutsAtABoundary) {
  struct Case {
    const char *in;
    size_t size;
    const char *out;
  } cases[] = {
      {"a\"b\tc", 64, "a\\\"b\\tc"}, {"\x01", 64, "\\u0001"}, {"back\\slash\r\n", 64, "back\\\\slash\\r\\n"},
      {"\xc3\xa9", 64, "\xc3\xa9"},  {"abcdefgh", 8, "ab"},   {nullptr, 8, ""},
  };
  for (const Case &c : cases) {
    char out[64];
    json_escape(c.in, out, c.size);
    EXPECT_STREQ(out, c.out);
  }
}

// With 200 notes and a ring of 160, write_idx still counts all 200 writes. The oldest note kept is
// 200 - 160 + 1 = 41.
TEST_F(HostReport, RingKeepsTheLast160OldestFirst) {
  testing::internal::CaptureStderr();
  for (int i = 1; i <= 200; i++) host_report_breadcrumb("note %d", i);
  const std::string log = testing::internal::GetCapturedStderr();
  JsonValue v = environment();
  EXPECT_EQ(v["breadcrumbs"]["write_idx"].number, 200);
  const auto &events = v["breadcrumbs"]["events"].items;
  ASSERT_EQ(events.size(), 160u);
  EXPECT_EQ(events.front()["msg"].text, "note 41");
  EXPECT_EQ(events.back()["msg"].text, "note 200");
  // Times count from the first note, which the log puts at +0.000s; each
  // kept note has the time its line in the log gave it, in order.
  EXPECT_EQ(log.substr(0, log.find('\n') + 1), "[host +0.000s] note 1\n");
  double before = 0;
  for (size_t i = 0; i < events.size(); i++) {
    const double t_ms = events[i]["t_ms"].number;
    const unsigned ms = (unsigned)t_ms;
    char line[64];
    // The log line is rebuilt from the stored time. For example, a t_ms of 1234.7 truncates to
    // 1234 and prints as "+1.234s". Event i holds note i + 41.
    std::snprintf(line, sizeof line, "[host +%u.%03us] note %zu\n", ms / 1000, ms % 1000, i + 41);
    EXPECT_NE(log.find(line), std::string::npos) << line;
    // Kept events must be in time order, with each time no earlier than the one before it.
    EXPECT_LE(before, t_ms) << i;
    before = t_ms;
  }
}

// A 300-character note is stored as its first 191 characters.
TEST_F(HostReport, LongAndOddNotesStayParseable) {
  host_report_breadcrumb("%s", std::string(300, 'x').c_str());
  host_report_breadcrumb("quote \" tab \t one \x01");
  // A null fatal message is recorded as "(null)" and also appends a third breadcrumb, "FATAL:
  // (null)".
  host_report_fatal(nullptr);
  EXPECT_TRUE(host_report_has_fatal());
  JsonValue v = environment();
  const auto &events = v["breadcrumbs"]["events"].items;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["msg"].text, std::string(191, 'x'));
  // The raw file is searched here because the parsed text would not show whether the quote, tab
  // and control byte were written escaped.
  EXPECT_NE(slurp("env.json").find(R"("msg": "quote \" tab \t one \u0001")"), std::string::npos);
  EXPECT_EQ(events[2]["msg"].text, "FATAL: (null)");
  EXPECT_EQ(v["fatal"].text, "(null)");
  EXPECT_EQ(v["os"]["platform"].text, "linux");
  EXPECT_GE(v["modules"].items.size(), 1u);
}

TEST_F(HostReport, PostMortemListsTheNewest64StackNamesAndTheProbes) {
  // Pushes 64 "inner" frames and then 6 "overflow" frames, so the frame list has more entries than
  // the 64 it reports.
  for (int i = 0; i < 70; i++) RecompStackPush(i < 64 ? "inner" : "overflow");
  recomp_post_mortem_dump("atexit", nullptr);
  // Popping all 70 frames leaves the stack empty for later tests. The empty-stack test expects top
  // to be 0.
  for (int i = 0; i < 70; i++) RecompStackPop();
  JsonValue v;
  std::string error;
  ASSERT_TRUE(json_parse(slurp("last_run_report.json"), &v, &error)) << error;
  EXPECT_EQ(v["reason"].text, "atexit");
  EXPECT_EQ(v["seh"].kind, JsonValue::Null);
  int top = (int)v["recomp_stack"]["top"].number;
  EXPECT_LE(top, 70);
  // At most the newest 64 frames are listed. For example, a top of 70 yields 64 frames, and a top
  // of 10 would yield 10.
  EXPECT_EQ(v["recomp_stack"]["frames"].items.size(), (size_t)(top < 64 ? top : 64));
  struct Probe {
    const char *name;
    size_t bytes;
  } probes[] = {{"GameMode_0100", 16}, {"DP_0080", 32}, {"DP_low_0000", 32}, {"sprite_type_009E", 12},
                {"sprite_status_14C8", 12}, {"player_state_1925", 32}, {"init_sig_7F8000", 4}};
  // Each named WRAM probe must list exactly its given number of bytes.
  for (const Probe &p : probes) EXPECT_EQ(v["wram"][p.name].items.size(), p.bytes) << p.name;
  EXPECT_GE(v["threads"].items.size(), 1u);
  // No fatal and no crash: no dated copy.
  for (const auto &e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().rfind("crash_", 0), std::string::npos);
}

TEST_F(HostReport, EmptyStackAndAFatalGiveACopy) {
  // A recorded fatal message is what makes the dump also leave one dated crash_report_ copy.
  host_report_fatal("boom \"quoted\"");
  recomp_post_mortem_dump("atexit", nullptr);
  JsonValue v;
  ASSERT_TRUE(json_parse(slurp("last_run_report.json"), &v));
  EXPECT_EQ(v["recomp_stack"]["top"].number, 0);
  EXPECT_TRUE(v["recomp_stack"]["frames"].items.empty());
  EXPECT_EQ(v["fatal"].text, "boom \"quoted\"");
  int copies = 0;
  for (const auto &e : std::filesystem::directory_iterator("."))
    copies += e.path().filename().string().rfind("crash_report_", 0) == 0;
  EXPECT_EQ(copies, 1);
}

// A report that cannot be written whole (a full disk, here a file-size
// limit) leaves the previous report as it was, never an empty or cut one,
// and no temporary file.
TEST_F(HostReport, AReportThatCannotBeWrittenLeavesThePreviousOne) {
  std::ofstream("last_run_report.json") << "{\"reason\": \"previous\"}\n";
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // With a 1024-byte file-size limit, the report cannot be written whole.
  small.rlim_cur = 1024;
  // Ignoring SIGXFSZ makes a write past the limit fail with "File too large" instead of ending the
  // test process.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStderr();
  recomp_post_mortem_dump("atexit", nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  // The limit and the signal handler are restored before the checks, so a failing check cannot
  // leave them in place for the second dump or for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_NE(err.find("[post_mortem] cannot write last_run_report.json: File too large"), std::string::npos) << err;
  EXPECT_EQ(slurp("last_run_report.json"), "{\"reason\": \"previous\"}\n");
  EXPECT_FALSE(std::filesystem::exists("last_run_report.json.tmp"));

  recomp_post_mortem_dump("atexit", nullptr);  // with room, the new report replaces it
  JsonValue v;
  ASSERT_TRUE(json_parse(slurp("last_run_report.json"), &v));
  EXPECT_EQ(v["reason"].text, "atexit");
}

}  // namespace
