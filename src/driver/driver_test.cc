// The in-memory run that the web page and the fuzz target use: everything a
// run produces, and nothing carried over from one run to the next. The
// command line itself is tested end to end in tests/.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace nibl
