// Every image goes back to a source that assembles to the same dump and
// simulator files, byte for byte: images at random, every instruction with
// every operand at every address, and the edges of the sweep. The sample
// files go through nibl-dis itself, in tests/dis_test.cc.
#include "disasm/disasm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/instructions.h"
#include "driver/driver.h"
#include "service/analysis.h"
#include "service/format.h"
#include "test_util.h"

namespace nibl {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string Hex(int32_t value) {
  return {kHex[(value >> 4) & 15], kHex[value & 15], 'h'};
}

// The image of 96 hex digits, f after the ones given.
Image ImageOf(const std::string& digits) {
  Image image;
  image.fill(0xf);
  for (size_t i = 0; i < digits.size() && i < image.size(); ++i) {
    image[i] = static_cast<uint8_t>(std::string(kHex).find(digits[i]));
  }
  return image;
}

// The source's lines after its header, each without its line end.
std::vector<std::string> Body(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i >= 3) lines.push_back(line);
  }
  return lines;
}

// Both files of the image, read back, each to a source that nibl
// assembles to those very files.
void ExpectRoundTrip(const Image& image) {
  test::ImageFiles files = test::FilesOf(image);
  for (const std::string* file : {&files.dump, &files.simulator}) {
    ImageRead read = ReadImageFile(*file);
    ASSERT_TRUE(read.ok) << read.error;
    ASSERT_EQ(read.image, image);
    std::string text = Disassemble(read.image, "t", read.kind);
    Assembly run = AssembleInMemory(text, "back.asm");
    ASSERT_EQ(run.messages, "") << text;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.dump, files.dump) << text;
    EXPECT_EQ(run.simulator, files.simulator) << text;
  }
}

TEST(DisassembleTest, ReadsBackTheTourProgram) {
  // count.asm of the README's tour, whose reading back the tour shows.
  Assembly count = AssembleInMemory(
      "start:  equ     3\n"
      "        tia     start\n"
      "loop:   cal     dspr\n"
      "        aia     -1\n"
      "        jump    loop\n"
      "table:  dn      1, 2, 3, 4, 5\n"
      "        end\n",
      "count.asm");
  ImageRead read = ReadImageFile(count.simulator);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(Disassemble(read.image, "count.fxp", read.kind),
            "; Read back from count.fxp, a simulator file.\n"
            "; nibl assembles this source to the same 96 nibbles.\n"
            "\n"
            "        tia     3               ; 00h\n"
            "l02:    cal     dspr            ; 02h\n"
            "        aia     15              ; 04h\n"
            "        jump    l02             ; 06h\n"
            "        ao                      ; 09h\n"
            "        ch                      ; 0ah\n"
            "        cy                      ; 0bh\n"
            "        am                      ; 0ch\n"
            "        ma                      ; 0dh\n"
            "        end                     ; 0eh to 5fh, left as f\n");
}

TEST(DisassembleTest, RandomImagesRoundTrip) {
  for (uint32_t seed = 0; seed < 1500; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ExpectRoundTrip(test::RandomImage(seed));
    if (HasFailure()) return;
  }
}

// What the sweep must make of an instruction's nibbles at an address, by
// the machine's rules as the manual gives them: an instruction that fits
// before 60h, with an immediate of any nibble, a cal of any subroutine
// but the refused index 3 and a jump to 0 to 60h.
bool Takes(int32_t code, int32_t operand, int32_t address) {
  if (code < 8) return true;
  if (code < 0xe) return address <= 94;
  if (code == 0xe) return address <= 94 && operand != 3;
  return address <= 93 && operand <= 0x60;
}

// Each instruction among ka (0), which starts an instruction at every
// address, so that the sweep meets the one tested where it stands; then
// among f, where it meets gaps of fill on both sides.
TEST(DisassembleTest, EveryInstructionAtEveryAddress) {
  for (const Instruction* row = InstructionTable; row->name != nullptr;
       ++row) {
    int32_t length = InstructionLength(*row);
    if (length == 0) continue;
    for (int32_t operand = 0; operand < 1 << (4 * (length - 1)); ++operand) {
      for (int32_t address = 0; address < OBJECT_SIZE; ++address) {
        std::string shown = std::string(row->name) + " " +
                            std::to_string(operand) + " at " + Hex(address);
        Image image;
        image.fill(0);
        int32_t nibbles[] = {row->code, operand >> 4, operand & 15};
        if (length == 2) nibbles[1] = operand;
        for (int32_t i = 0; i < length && address + i < OBJECT_SIZE; ++i) {
          image[address + i] = static_cast<uint8_t>(nibbles[i]);
        }
        std::string text = Disassemble(image, "t", ImageKind::kDump);
        ASSERT_TRUE(AssemblesTo(text, image)) << shown << "\n" << text;

        std::string expected;
        if (Takes(row->code, operand, address)) {
          expected = row->name;
          std::string value = std::to_string(operand);
          if (row->code == 0xe) value = CalNames[operand];
          if (row->code == 0xf) {
            bool inside = operand > address && operand < address + 3;
            value = operand < OBJECT_SIZE && !inside
                        ? "l" + Hex(operand).substr(0, 2)
                        : Hex(operand);
          }
          if (length > 1) expected += std::string(8 - expected.size(), ' ') + value;
        } else if (row->code == 0xf) {
          expected = "ds";  // and the length of the run of f it starts
        } else {
          expected = "dn      " + std::to_string(row->code);
        }
        std::string line;
        for (const std::string& l : Body(text)) {
          // The line of end tells where the fill after the last statement
          // begins.
          if (l.compare(32, 5, "; " + Hex(address)) == 0 &&
              l.compare(8, 4, "end ") != 0) {
            line = l;
          }
        }
        if (expected == "ds" && line.empty()) {
          // A run of f up to the end: the fill that the source leaves out.
          EXPECT_EQ(Body(text).back().substr(0, 37),
                    "        end                     ; " + Hex(address))
              << shown;
        } else {
          ASSERT_FALSE(line.empty()) << shown << "\n" << text;
          std::string statement = line.substr(8, 24);
          statement.erase(statement.find_last_not_of(' ') + 1);
          if (expected == "ds") statement = statement.substr(0, 2);
          EXPECT_EQ(statement, expected) << shown;
        }

        image.fill(0xf);
        for (int32_t i = 0; i < length && address + i < OBJECT_SIZE; ++i) {
          image[address + i] = static_cast<uint8_t>(nibbles[i]);
        }
        ASSERT_TRUE(AssemblesTo(Disassemble(image, "t", ImageKind::kDump), image))
            << shown << " among f";
      }
    }
  }
}

struct Edge {
  const char* name;
  std::string digits;  // from 00h, f after them
  std::vector<std::string> lines;
};

void PrintTo(const Edge& e, std::ostream* out) { *out << e.name; }

class EdgeTest : public ::testing::TestWithParam<Edge> {};

TEST_P(EdgeTest, ReadsBackAsExpected) {
  Image image = ImageOf(GetParam().digits);
  EXPECT_EQ(Body(Disassemble(image, "t", ImageKind::kDump)), GetParam().lines);
  ExpectRoundTrip(image);
}

std::string Fill(size_t count) { return std::string(count, 'f'); }

INSTANTIATE_TEST_SUITE_P(
    Sweep, EdgeTest,
    ::testing::Values(
        Edge{"AllFill", "", {"        end                     ; 00h to 5fh, left as f"}},
        Edge{"AllKa",
             std::string(96, '0'),
             [] {
               std::vector<std::string> lines;
               for (int32_t i = 0; i < 96; ++i) {
                 lines.push_back("        ka                      ; " + Hex(i));
               }
               lines.push_back("        end                     ; 60h");
               return lines;
             }()},
        // A jump fits at 5Dh, not at 5Eh, where its f is fill.
        Edge{"JumpAt5d",
             Fill(0x5d) + "f05",
             {"        ds      93              ; 00h to 5ch, left as f",
              "        jump    05h             ; 5dh",
              "        end                     ; 60h"}},
        Edge{"JumpAt5e",
             Fill(0x5e) + "f0",
             {"        ds      95              ; 00h to 5eh, left as f",
              "        ka                      ; 5fh",
              "        end                     ; 60h"}},
        // Two nibbles that no statement but dn stores.
        Edge{"TiaAt5f",
             Fill(0x5f) + "8",
             {"        ds      95              ; 00h to 5eh, left as f",
              "        dn      8               ; 5fh, where tia does not fit",
              "        end                     ; 60h"}},
        Edge{"CalOfTheRefusedIndex",
             "e3e4",
             {"        dn      14              ; 00h, as no cal stores e 3",
              "        cy                      ; 01h",
              "        cal     cmpl            ; 02h",
              "        end                     ; 04h to 5fh, left as f"}},
        Edge{"CalAt5f",
             Fill(0x5e) + "7e",
             {"        ds      94              ; 00h to 5dh, left as f",
              "        m-                      ; 5eh",
              "        dn      14              ; 5fh, where cal does not fit",
              "        end                     ; 60h"}},
        // Jump addresses: 60h is one, 61h and above are not.
        Edge{"JumpTo60h",
             "f60",
             {"        jump    60h             ; 00h",
              "        end                     ; 03h to 5fh, left as f"}},
        Edge{"JumpTo61h",
             "f61",
             {"        ds      1               ; 00h, left as f",
              "        m+                      ; 01h",
              "        ao                      ; 02h",
              "        end                     ; 03h to 5fh, left as f"}},
        // After an f, a nibble of 7 or more makes no jump address.
        Edge{"JumpToFfh", "fff7",
             {"        ds      3               ; 00h to 02h, left as f",
              "        m-                      ; 03h",
              "        end                     ; 04h to 5fh, left as f"}},
        // Labels only where an instruction of the sweep starts.
        Edge{"JumpToItself",
             "f00",
             {"l00:    jump    l00             ; 00h",
              "        end                     ; 03h to 5fh, left as f"}},
        Edge{"JumpIntoAnInstruction",
             "85f01",
             {"        tia     5               ; 00h",
              "        jump    01h             ; 02h",
              "        end                     ; 05h to 5fh, left as f"}},
        Edge{"JumpIntoFillAndData",
             "f07f0af" + Fill(3) + "e3",
             {"        jump    07h             ; 00h",
              "        jump    0ah             ; 03h",
              "        ds      4               ; 06h to 09h, left as f",
              "        dn      14              ; 0ah, as no cal stores e 3",
              "        cy                      ; 0bh",
              "        end                     ; 0ch to 5fh, left as f"}},
        Edge{"JumpForwardAndBack",
             "f042f00",
             {"l00:    jump    l04             ; 00h",
              "        ch                      ; 03h",
              "l04:    jump    l00             ; 04h",
              "        end                     ; 07h to 5fh, left as f"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisassembleTest, LaidOutAsTheFormatterLaysOutLines) {
  for (uint32_t seed = 0; seed < 200; ++seed) {
    std::string text =
        Disassemble(test::RandomImage(seed), "t.fxp", ImageKind::kSimulator);
    Analysis a = Analyze(text, "t.asm", false);
    EXPECT_TRUE(Format(a, FormatOptions{}, Span{0, UINT32_MAX}).empty())
        << text;
  }
}

TEST(DisassembleTest, HeaderNamesTheFileWithoutItsControlBytes) {
  Image image = ImageOf("8e");
  // A line feed would end the comment, a 1Ah the whole source.
  std::string text =
      Disassemble(image, "a\nb\x1a\x7f\t caf\xc3\xa9.dmp", ImageKind::kDump);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "; Read back from a?b??? caf\xc3\xa9.dmp, a dump file.\n");
  EXPECT_TRUE(AssemblesTo(text, image));
}

TEST(DisassembleTest, AssemblesToHoldsOnlyForTheSameImage) {
  Image image = ImageOf("8e");
  std::string text = Disassemble(image, "t", ImageKind::kDump);
  ASSERT_TRUE(AssemblesTo(text, image));
  Image other = image;
  other[95] = 0;
  EXPECT_FALSE(AssemblesTo(text, other));
  // A source with a line error assembles to nothing.
  EXPECT_FALSE(AssemblesTo("        tia     16\n" + text, image));
  EXPECT_FALSE(AssemblesTo("        dn      8, 14\n        tai     5\n", image));
}

}  // namespace
}  // namespace nibl
