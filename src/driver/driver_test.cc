// The in-memory run that the web page and the fuzz target use: everything a
// run produces, and nothing carried over from one run to the next. The
// command line itself is tested end to end in tests/.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "failing_new.h"
#include "object/object.h"
#include "source/errors.h"

namespace nibl {
namespace {

TEST(AssembleInMemoryTest, CleanRunGivesBothFiles) {
  Assembly run =
      AssembleInMemory("loop: tia 5\n jump loop\n dn 1,2,3,4,5\n", "prog.asm");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.messages, "");
  EXPECT_EQ(run.listing,
            "00:8 5      loop: tia 5\n"
            "02:f 0 0     jump loop\n"
            "05:1 2 3 4   dn 1,2,3,4,5\n"
            "   5 \n");
  EXPECT_EQ(run.dump, DumpText());
  EXPECT_EQ(run.dump.substr(0, 37), "00: 8 5 f 0 0 1 2 3 4 5 f f f f f f\r\n");
  EXPECT_EQ(run.simulator.size(), SIMULATOR_SIZE);
  EXPECT_TRUE(run.errors.empty());
  const std::vector<ListedLine> listed = {{1, 0, 2}, {2, 2, 3}, {3, 5, 5}};
  EXPECT_EQ(run.listed, listed);
}

TEST(AssembleInMemoryTest, LineErrorsAsTextAndAsData) {
  // Pass 1 fails: no listing, no files.
  Assembly run = AssembleInMemory("ka\nx y\n tia 16\n", "dir/bad.asm");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.listing, "");
  EXPECT_EQ(run.messages,
            "nibl: dir/bad.asm: Line 2: Syntax error.\n"
            "nibl: dir/bad.asm: Line 3: Interger overflow.\n");
  const std::vector<LineError> errors = {{1, 2, ERR_SYNTAX},
                                         {1, 3, ERR_OVERFLOW}};
  EXPECT_EQ(run.errors, errors);
  EXPECT_EQ(run.dump, "");
  EXPECT_EQ(run.simulator, "");

  // Pass 2 fails: the listing of the lines around the faulty one.
  run = AssembleInMemory("ka\n jump nowhere\nao\n", "t.asm");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.listing,
            "00:0        ka\n"
            "01:1        ao\n");
  EXPECT_EQ(run.messages, "nibl: t.asm: Line 2: Label not defined.\n");
  EXPECT_EQ(run.errors, (std::vector<LineError>{{2, 2, ERR_UNDEFINED}}));
  EXPECT_EQ(run.listed, (std::vector<ListedLine>{{1, 0, 1}, {3, 1, 1}}));
}

TEST(AssembleInMemoryTest, RunsInARowShareNothing) {
  const std::string first = "start: ka\nn equ 3\n dn n\n";
  Assembly a = AssembleInMemory(first, "a.asm");
  // Labels, the image and the line count all start afresh: the same labels
  // again are no redefinition, and nothing of the first image remains.
  Assembly b = AssembleInMemory("org 10h\nstart: ao\n", "b.asm");
  EXPECT_EQ(b.status, 0) << b.messages;
  EXPECT_EQ(b.dump.substr(0, 37), "00: f f f f f f f f f f f f f f f f\r\n");
  Assembly c = AssembleInMemory(first, "a.asm");
  EXPECT_EQ(c.status, a.status);
  EXPECT_EQ(c.listing, a.listing);
  EXPECT_EQ(c.messages, a.messages);
  EXPECT_EQ(c.dump, a.dump);
  EXPECT_EQ(c.listed, a.listed);
}

TEST(AssembleInMemoryTest, BytesOfEveryKindReachTheListing) {
  // A NUL byte is a stray character, listed like any other: the texts are
  // taken with their lengths. A 0x1A byte ends the input.
  std::string source("; a\0b\n", 6);
  source +=
      "ka\n\x1a"
      "ao\n";
  Assembly run = AssembleInMemory(source, "t.asm");
  EXPECT_EQ(run.status, 0) << run.messages;
  EXPECT_EQ(run.listing,
            std::string("            ; a\0b\n", 18) + "00:0        ka\n");
  // An empty source is a clean, empty program.
  run = AssembleInMemory("", "empty.asm");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.listing, "");
  EXPECT_EQ(run.dump.size(), DUMP_SIZE);
}

// A line of the messages that memory running out may give: a line error,
// the pass's end, or the image that could not be had.
bool IsMemoryMessage(const std::string& line) {
  if (line == "nibl: InitObject: failed." ||
      line == "nibl: t.asm: Not enough memory.") {
    return true;
  }
  const std::string head = "nibl: t.asm: Line ";
  const std::string tail = ": Not enough memory.";
  return line.size() > head.size() + tail.size() &&
         line.compare(0, head.size(), head) == 0 &&
         line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// Each allocation of a run in turn fails: the run either gets past it with
// everything a clean run gives, or ends with status 1, a memory message and
// neither file, however late the failure came.
TEST(AssembleInMemoryTest, AnAllocationThatFailsFailsTheWholeRun) {
  // jump reads its label in pass 1 without a lookup, so a label that could
  // not be defined gives no second error.
  const std::string source = "loop: tia 5\n jump loop\n dn 1,2,3,4,5\n";
  Assembly clean;
  long allocations = 0;
  {
    test::FailingNew counting(0);
    clean = AssembleInMemory(source, "t.asm");
    allocations = counting.count();
  }
  ASSERT_EQ(clean.status, 0) << clean.messages;
  ASSERT_GT(allocations, 0);

  int image_failures = 0;
  for (long n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    Assembly run;
    bool failed = false;
    unsigned long failed_size = 0;
    {
      test::FailingNew failing(n);
      run = AssembleInMemory(source, "t.asm");
      failed = failing.failed();
      failed_size = failing.failed_size();
    }
    ASSERT_TRUE(failed);
    if (run.status == 0) {
      EXPECT_EQ(run.messages, "");
      EXPECT_EQ(run.listing, clean.listing);
      EXPECT_EQ(run.dump, clean.dump);
      EXPECT_EQ(run.simulator, clean.simulator);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.dump, "");
    EXPECT_EQ(run.simulator, "");
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back(), '\n');
    std::istringstream lines(run.messages);
    std::string line;
    while (std::getline(lines, line)) {
      EXPECT_TRUE(IsMemoryMessage(line)) << line;
    }
    if (run.messages == "nibl: InitObject: failed.\n") ++image_failures;
    if (n == allocations) {
      // The last allocation is the simulator text's, after the dump text
      // was made: neither may be handed out.
      EXPECT_GE(failed_size, SIMULATOR_SIZE);
      EXPECT_EQ(run.messages, "nibl: t.asm: Not enough memory.\n");
    }
  }
  // The image is allocated once, and its failure has a message of its own.
  EXPECT_EQ(image_failures, 1);
}

}  // namespace
}  // namespace nibl
