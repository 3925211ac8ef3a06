/*
 * Starts real programs through ChildProcess and checks what a caller sees of their exit, output,
 * environment, input and folder. Each test first makes sure the start succeeded, because the
 * result holds either a child or an error, then waits for the end before comparing output. Waits
 * have a time limit, so a hung child fails the test instead of blocking the run.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>

#include "support/process.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, ReportsTheExitStatusAndKeepsTheOutput) {
  auto child = ChildProcess::Start("/bin/sh", {"-c", "echo out; echo err >&2; exit 7"});
  ASSERT_TRUE(child.has_value()) << child.error().text;
  EXPECT_EQ(child->Wait(10s), 7);
  EXPECT_FALSE(child->Running());
  EXPECT_EQ(child->Output(), "out\nerr\n");
}

TEST(ChildProcess, AddsOverridesAndRemovesEnvironmentEntries) {
  ::setenv("MARKBOT_PROCESS_TEST_KEEP", "kept", 1);
  ::setenv("MARKBOT_PROCESS_TEST_OVERRIDE", "old", 1);
  ::setenv("MARKBOT_PROCESS_TEST_REMOVE", "present", 1);
  // The child inherits this process's environment, and the list edits it: NAME=value sets or
  // replaces, a bare NAME removes. The value starts after the first equals sign, so NEW=a=b
  // arrives as a=b.
  ProcessOptions options;
  options.env = {"MARKBOT_PROCESS_TEST_OVERRIDE=new", "MARKBOT_PROCESS_TEST_REMOVE",
                 "MARKBOT_PROCESS_TEST_NEW=a=b"};
  auto child =
      ChildProcess::Start("/bin/sh",
                          {"-c",
                           "echo \"$MARKBOT_PROCESS_TEST_KEEP $MARKBOT_PROCESS_TEST_OVERRIDE "
                           "${MARKBOT_PROCESS_TEST_REMOVE-unset} $MARKBOT_PROCESS_TEST_NEW\""},
                          options);
  ASSERT_TRUE(child.has_value()) << child.error().text;
  EXPECT_EQ(child->Wait(10s), 0);
  EXPECT_EQ(child->Output(), "kept new unset a=b\n");
}

TEST(ChildProcess, ReportsDeathBySignalAsTheNegatedSignalNumber) {
  auto child = ChildProcess::Start("/bin/sleep", {"30"});
  ASSERT_TRUE(child.has_value()) << child.error().text;
  EXPECT_TRUE(child->Running());
  // Running out of time gives an empty result and leaves the child alive, so the signal below
  // still has a target.
  EXPECT_FALSE(child->Wait(20ms).has_value());
  EXPECT_TRUE(child->Signal(SIGTERM));
  EXPECT_EQ(child->Wait(10s), -SIGTERM);
  // After Wait has collected the exit, the process number may be reused, so Signal must refuse.
  EXPECT_FALSE(child->Signal(SIGTERM));
}

TEST(ChildProcess, KillEndsAndReapsAProcessThatIgnoresTerm) {
  auto child = ChildProcess::Start("/bin/sh", {"-c", "trap '' TERM; echo ready; sleep 30"});
  ASSERT_TRUE(child.has_value()) << child.error().text;
  // The shell prints ready after setting its trap, so from here TERM is ignored.
  ASSERT_TRUE(child->WaitForOutput("ready", 10s));
  EXPECT_EQ(child->Kill(), -SIGKILL);
  EXPECT_FALSE(child->Running());
}

TEST(ChildProcess, ReadsStandardInputAndRunsInTheGivenFolder) {
  auto dir = MakeTempDir("proc-test");
  ASSERT_FALSE(dir.empty());
  ProcessOptions options;
  options.working_dir = dir;
  {
    // The writer must finish before the next child opens the file as its input. Its relative path
    // lands in working_dir.
    auto writer =
        ChildProcess::Start("/bin/sh", {"-c", "printf 'line one\\n' > input.txt"}, options);
    ASSERT_TRUE(writer.has_value());
    ASSERT_EQ(writer->Wait(10s), 0);
  }
  options.stdin_path = dir + "/input.txt";
  auto child = ChildProcess::Start("/bin/sh", {"-c", "cat; pwd"}, options);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->Wait(10s), 0);
  EXPECT_EQ(child->Output(), "line one\n" + dir + "\n");
}

TEST(ChildProcess, FailsToStartAMissingProgram) {
  auto child = ChildProcess::Start("/nonexistent/program", {});
  EXPECT_FALSE(child.has_value());
}

TEST(FreePort, GivesAUsableLoopbackPort) {
  int port = FreePort();
  EXPECT_GT(port, 0);
  EXPECT_LT(port, 65536);
}

}  // namespace
}  // namespace testsupport
