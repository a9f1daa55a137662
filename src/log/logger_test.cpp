#include "log/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "driver/app_state.h"
#include "fresh_state.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(Logger, LinePrefixesAndName) {
  FreshState fresh;
  setName("kilnworks | app");
  FdCapture cap;
  logMsg(kInfo, "Done");
  logMsg(kWarning, "careful %d", 1);
  logMsg(kError, "bad %s", "x");
  logMsg(kDebug, "hidden");
  EXPECT_EQ(cap.text(),
            "~~ kilnworks | app | Done\n!_ kilnworks | app | careful 1\n"
            "!! kilnworks | app | bad x\n");
  EXPECT_EQ(logCount(kInfo), 1);
  EXPECT_EQ(logCount(kWarning), 1);
  EXPECT_EQ(logCount(kError), 1);
  EXPECT_EQ(logCount(kDebug), 0) << "a suppressed message is not counted";
}

TEST(Logger, DebugLinesCarryElapsedTime) {
  FreshState fresh;
  setName("kilnworks | app");
  setTimeRef(1);  // a reference long ago: the stamp is large but well formed
  setThreshold(-1);
  FdCapture cap;
  logMsg(kDebug, "Done");
  const std::string out = cap.text();
  EXPECT_THAT(out, StartsWith("~_ kilnworks | app "));
  EXPECT_THAT(out,
              testing::MatchesRegex("~_ kilnworks \\| app [0-9]+\\.[0-9][0-9][0-9] \\| Done\n"));
  EXPECT_EQ(logCount(3), 1) << "levels 3 and above share the debug class";
}

TEST(Logger, QuietSuppressesAndDoesNotCount) {
  FreshState fresh;
  setThreshold(3);
  FdCapture cap;
  logMsg(kError, "not shown");
  logText(kError, "");
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(logCount(kError), 0);
}

TEST(Logger, QuietWithErrorsAlwaysWrittenShowsErrorsOnly) {
  FreshState fresh;
  setName("kilnworks 2 | lib");
  setThreshold(3);
  setErrorsAlwaysWritten(true);
  FdCapture cap;
  logMsg(kError, "bad %s", "x");
  logMsg(kWarning, "careful");
  logMsg(kInfo, "Done");
  logRaw(kError, "!! kilnworks 3 | leaf | passed on\n");
  logRaw(kInfo, "not shown\n");
  EXPECT_EQ(cap.text(), "!! kilnworks 2 | lib | bad x\n!! kilnworks 3 | leaf | passed on\n");
  EXPECT_EQ(logCount(kError), 0) << "still quiet: nothing counted";
}

TEST(Logger, TrailingBlanksCutNameAndLongLines) {
  FreshState fresh;
  setName(std::string(50, 'n'));
  FdCapture cap;
  logMsg(kInfo, "text \t \t");
  logText(kInfo, std::string(10000, 'x'));
  logText(kInfo, "");
  const std::string out = cap.text();
  const std::string first = out.substr(0, out.find('\n') + 1);
  EXPECT_EQ(first, "~~ " + std::string(40, 'n') + " | text\n") << "blanks and tabs are cut";
  const size_t secondEnd = out.find('\n', first.size());
  EXPECT_EQ(secondEnd - first.size() + 1, 4095u) << "a line is cut at 4095 bytes with its end";
  EXPECT_EQ(out.substr(secondEnd + 1), "\n") << "an empty message is a bare line feed";
  EXPECT_EQ(logCount(kInfo), 2) << "empty lines are not counted";
}

TEST(Logger, LogLinesNumbersEachLine) {
  FreshState fresh;
  setName("n");
  FdCapture cap;
  logLines(kInfo, "T", "a\nb\n", "");
  logLines(kInfo, "T", "", "end");
  logLines(kInfo, "", "z", "", true);
  EXPECT_EQ(cap.text(),
            "\n~~ n | T (1) a\n~~ n | T (2) b\n\n"
            "\n~~ n | T (-) end\n\n"
            "\n~~ n | z\n\n");
}

TEST(Logger, TraceFollowsLettersAndVerbosity) {
  FreshState fresh;
  setName("n");
  FdCapture cap;
  logTrace('x', "off");
  std::bitset<128> letters;
  letters.set('x');
  setTraceSettings(false, letters, {});
  logTrace('x', "letter on");
  logTrace('j', "other letter off");
  setTraceSettings(true, letters, {"eval"});
  setThreshold(-1);
  logTrace('j', "verbose");
  logTrace(letterOnly('j'), "detail off");
  logTrace(letterOnly('x'), "detail on");
  logTraceLines(letterOnly('j'), "T", "block off");
  logTraceLines('j', "T", "block on");
  EXPECT_TRUE(dumpWanted("eval"));
  EXPECT_FALSE(dumpWanted("scan")) << "only the dumps named by -D words";
  const std::string out = cap.text();
  EXPECT_THAT(out, ::testing::Not(HasSubstr("off")));
  EXPECT_THAT(out, HasSubstr("~~ n | letter on\n"));
  EXPECT_THAT(out, testing::ContainsRegex("~_ n [0-9.]+ \\| verbose"));
  EXPECT_THAT(out, testing::ContainsRegex("~_ n [0-9.]+ \\| detail on"))
      << "a letter-only trace with its letter, at debug level when verbose";
  EXPECT_THAT(out, testing::ContainsRegex("~_ n [0-9.]+ \\| T \\(1\\) block on"));
}

TEST(Logger, ConcurrentLinesNeverInterleave) {
  FreshState fresh;
  setName("n");
  FdCapture cap;
  const std::string payloadA(300, 'a'), payloadB(300, 'b');
  std::thread ta([&] {
    for (int i = 0; i < 200; ++i) logText(kInfo, payloadA);
  });
  std::thread tb([&] {
    for (int i = 0; i < 200; ++i) logText(kInfo, payloadB);
  });
  ta.join();
  tb.join();
  const std::string out = cap.text();
  size_t pos = 0, count = 0;
  while (pos < out.size()) {
    const size_t end = out.find('\n', pos);
    const std::string line = out.substr(pos, end - pos);
    EXPECT_TRUE(line == "~~ n | " + payloadA || line == "~~ n | " + payloadB) << line;
    pos = end + 1;
    ++count;
  }
  EXPECT_EQ(count, 400u);
  EXPECT_EQ(logCount(kInfo), 400);
}
