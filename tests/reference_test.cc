// The error reference's run-ending examples, run with the built nibl as
// the reference shows them: the faulty command prints the message that the
// reference gives for it and nothing else, and the fixed one assembles.
#include "service/reference.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace nibl {
namespace {

struct Command {
  std::vector<std::string> args;
  std::string stdout_path;  // from a word ">PATH", or empty
};

Command Parse(const std::string& line) {
  std::istringstream words(line);
  std::string word;
  words >> word;
  EXPECT_EQ(word, "nibl") << line;
  Command command;
  while (words >> word) {
    if (word[0] == '>') {
      command.stdout_path = word.substr(1);
    } else {
      command.args.push_back(word);
    }
  }
  return command;
}

bool RunsHere(ExamplePlatform platform) {
  switch (platform) {
    case ExamplePlatform::kAny: return true;
    case ExamplePlatform::kPosix: return !test::OnWindows();
    case ExamplePlatform::kWindows: return test::OnWindows();
  }
  return false;
}

test::RunResult RunExample(const test::TempDir& dir, const char* file, const std::string& line) {
  if (file != nullptr) test::WriteFile(dir.File(file), kRunSource);
  Command command = Parse(line);
  test::RunOptions options;
  if (!command.stdout_path.empty()) options.stdout_path = command.stdout_path.c_str();
  // A device name must not reach the console, should nibl open it after all.
  options.no_console = true;
  return test::RunNibl(dir.path(), command.args, options);
}

TEST(ReferenceExamples, RunEndingMessagesAsTheReferenceShowsThem) {
  for (const ReferenceEntry& entry : ReferenceEntries()) {
    if (entry.kind != ReferenceKind::kRunEnding) continue;
    for (const ReferenceExample& example : entry.examples) {
      if (!RunsHere(example.platform)) continue;
      SCOPED_TRACE(std::string(entry.name) + ": " + example.faulty);
      {
        test::TempDir dir;
        test::RunResult faulty = RunExample(dir, example.faulty_file, example.faulty);
        EXPECT_EQ(faulty.status, 1);
        EXPECT_EQ(faulty.err, RunEndingMessage(entry));
        if (Parse(example.faulty).stdout_path.empty()) {
          EXPECT_EQ(faulty.out, "");
        }
        // Nothing was written beside the file.
        std::vector<std::string> files;
        if (example.faulty_file != nullptr) files.push_back(example.faulty_file);
        EXPECT_EQ(test::DirectoryEntries(dir.path()), files);
      }
      test::TempDir dir;
      test::RunResult fixed = RunExample(dir, example.fixed_file, example.fixed);
      EXPECT_EQ(fixed.status, 0);
      EXPECT_EQ(fixed.err, "");
      EXPECT_EQ(fixed.out, AssembleInMemory(kRunSource, example.fixed_file).listing);
    }
  }
  // These three run on every system.
  for (const char* name : {"usage", "file-error", "output-is-source"}) {
    const ReferenceEntry* entry = FindReference(name);
    ASSERT_NE(entry, nullptr) << name;
    ASSERT_FALSE(entry->examples.empty()) << name;
    EXPECT_EQ(entry->examples[0].platform, ExamplePlatform::kAny) << name;
  }
}

}  // namespace
}  // namespace nibl
