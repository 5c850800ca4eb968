// nibl-dis through the built program, beside the built nibl: every
// sample's files come back byte for byte, a refused file gets its message
// and status 1 with nothing written, and the command line and the output
// file behave as nibl's do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_util.h"

#ifndef NIBL_DIS_BINARY
#error "NIBL_DIS_BINARY must name the built nibl-dis"
#endif

namespace nibl {
namespace {

using test::DirectoryEntries;
using test::FileExists;
using test::ReadFile;
using test::ReplaceAll;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

namespace fs = std::filesystem;

// This must match the program's text byte for byte. CommandLine expects it on standard error after
// the problem's line, with status 1, and on standard output alone for --help, with status 0.
const char kUsage[] =
    "Tetrabit Disassembler - ver. 0.2\n"
    "Reads a dump file (.dmp) or a simulator file (.fxp) back into a source\n"
    "that nibl assembles to the same image.\n"
    "\n"
    "Usage: nibl-dis [-o source-file] image-file\n"
    "       nibl-dis --help | --version\n"
    "Options:\n"
    "        -o NAME: write the source into NAME, not to standard output\n";

// Runs nibl-dis in dir through the same runner that the tests use for nibl; only the program is
// swapped. A non-null stdout_path sends standard output to that file, as FailedWritesOnPosix does
// with /dev/full.
RunResult Dis(const std::string& dir, const std::vector<std::string>& args,
              const char* stdout_path = nullptr) {
  test::RunOptions options;
  options.stdout_path = stdout_path;
  options.hooks.program = NIBL_DIS_BINARY;
  return test::RunNibl(dir, args, options);
}

// The file read back into back.asm and assembled again: the two files
// that nibl writes for it.
test::ImageFiles Again(const std::string& dir, const std::string& name) {
  // The checks here are EXPECT and not ASSERT, because googletest's ASSERT macros work only in
  // functions that return void. After a failure the steps below therefore still run, and the name
  // in the message tells which input began it.
  RunResult r = Dis(dir, {"-o", "back.asm", name});
  EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  // Without hooks.program the runner starts nibl itself. The -ds asks for both files in one run,
  // so an input of either kind is checked against both outputs.
  RunResult again = test::RunNibl(dir, {"-ds", "back.asm"});
  EXPECT_EQ(again.status, 0) << name << ": " << again.err;
  return {ReadFile(dir + "/back.dmp"), ReadFile(dir + "/back.fxp")};
}

// Takes each expected file as an input of its own, so a sample with a .dmp and a .fxp goes round
// twice, and each time both assembled files must equal the sample's pair.
TEST(DisTest, EverySampleFileComesBackByteForByte) {
  int files = 0;
  for (const char* folder : {"examples/expected", "tests/golden/expected"}) {
    fs::path expected = test::PathOf(std::string(NIBL_SOURCE_DIR) + "/" + folder);
    for (const auto& entry : fs::directory_iterator(expected)) {
      std::string ext = entry.path().extension().string();
      if (ext != ".dmp" && ext != ".fxp") continue;
      ++files;
      SCOPED_TRACE(test::NameOf(entry.path()));
      // replace_extension changes stem in place and returns it, so the second call below starts
      // from the .dmp path and turns it into the .fxp one. The entry's own path stays as it was.
      fs::path stem = entry.path();
      std::string dump = ReadFile(test::NameOf(stem.replace_extension(".dmp")));
      std::string simulator =
          ReadFile(test::NameOf(stem.replace_extension(".fxp")));
      TempDir dir;
      // The bare file name, without its folder, is what the program is given, because the run
      // takes place in the temporary directory and the source names its input in its first line.
      std::string name = test::NameOf(entry.path().filename());
      WriteFile(dir.File(name), ReadFile(test::NameOf(entry.path())));
      test::ImageFiles back = Again(dir.path(), name);
      EXPECT_EQ(back.dump, dump);
      EXPECT_EQ(back.simulator, simulator);
      // Standard output carries the same source as the file.
      RunResult printed = Dis(dir.path(), {name});
      // The printed source can equal back.asm because the text mentions the image file it was read
      // from and not where it is written.
      EXPECT_EQ(printed.status, 0);
      EXPECT_EQ(printed.err, "");
      EXPECT_EQ(printed.out, ReadFile(dir.File("back.asm")));
    }
  }
  // Guards against a pass with nothing compared: were the folders empty or the extensions changed,
  // the loop would check no file and still succeed.
  EXPECT_GE(files, 14);
}

// Images at random and at the edges, each through both of its files.
TEST(DisTest, ImagesComeBackThroughBothFiles) {
  // Eight seeded images and three edge cases make eleven, each read from two files, so Again runs
  // 22 times.
  std::vector<Image> images;
  for (uint32_t seed = 0; seed < 8; ++seed) images.push_back(test::RandomImage(seed));
  Image edge;
  // All nibbles are f here. The edge cases below build on this same image and overwrite just its
  // last three nibbles, 5Dh to 5Fh, so 00h to 5Ch stay f throughout.
  edge.fill(0xf);
  images.push_back(edge);  // nothing stored
  // The nibbles f 6 0 fill the last three places exactly, and the target 60h is one past 5Fh, the
  // last address. A source must still be able to express that target.
  edge[0x5d] = 0xf, edge[0x5e] = 0x6, edge[0x5f] = 0x0;  // jump 60h at 5Dh
  images.push_back(edge);
  // Now the last nibble is an f with no room after it for the two address nibbles that a jump
  // takes, so it cannot be written back as a whole jump.
  edge[0x5d] = 0xe, edge[0x5e] = 0x3, edge[0x5f] = 0xf;  // e 3; f at 5Fh
  images.push_back(edge);
  for (const Image& image : images) {
    test::ImageFiles files = test::FilesOf(image);
    TempDir dir;
    WriteFile(dir.File("t.dmp"), files.dump);
    WriteFile(dir.File("t.fxp"), files.simulator);
    for (const char* name : {"t.dmp", "t.fxp"}) {
      // The second pass writes over the back.* files of the first. Comparing both outputs for both
      // inputs also covers the crossings, dump to simulator file and simulator file to dump.
      test::ImageFiles back = Again(dir.path(), name);
      EXPECT_EQ(back.dump, files.dump) << name;
      EXPECT_EQ(back.simulator, files.simulator) << name;
    }
  }
}

// The simulator file of an image of zeros as nibl writes it: line 1 the
// declaration, line 2 the root's start tag, lines 3 to 98 the strings of
// 00h to 5Fh, line 99 the end tag.
std::string Simulator() {
  // The empty braces set all 96 nibbles to 0. With every digit alike, the refusal cases can find
  // and swap text by a fixed pattern.
  Image zeros{};
  return test::FilesOf(zeros).simulator;
}

// The dump of the same zeros: six lines, "00:" to "50:", each with 16 times " 0". That is 3 + 32 =
// 35 characters and a two-byte line end, 37 bytes a line, which the cases that cut the file rely
// on. Nibble n of a line, counted from 1, stands at column 2n + 3, so the sixteenth is at column
// 35.
std::string Dump() {
  Image zeros{};
  return test::FilesOf(zeros).dump;
}

// Changes the first match and leaves later ones alone, so a case damages one known place. If from
// does not occur, find gives npos and replace throws std::out_of_range, so a case whose pattern no
// longer fits the file fails instead of testing an undamaged one.
std::string First(std::string text, const std::string& from,
                  const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// One damaged file and the message it must give. Both suites use name as the test's name, so it
// has to be unique within its suite and made of characters that googletest accepts there, which
// rules out blanks and dashes.
struct Refusal {
  const char* name;
  std::string file;     // the bytes of in.fxp or in.dmp
  std::string message;  // after "nibl-dis: NAME: "
  // Chooses just the file's name, in.dmp or in.fxp, and so the name in the message. The program
  // goes by the content, as KindComesFromTheContent shows.
  bool dump = false;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it, a failure would print the struct as raw bytes.
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

// Printed or written to a file, a refused file gives the message, status 1
// and nothing: no output file, no temporary one, nothing on standard
// output.
TEST_P(RefusalTest, MessageStatusAndNothingWritten) {
  const Refusal& c = GetParam();
  std::string name = c.dump ? "in.dmp" : "in.fxp";
  TempDir dir;
  WriteFile(dir.File(name), c.file);
  // The first run has no -o, so it shows that a refusal is found before a single byte of source is
  // printed.
  RunResult printed = Dis(dir.path(), {name});
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err, "nibl-dis: " + name + ": " + c.message + "\n");
  RunResult written = Dis(dir.path(), {"-o", "out.asm", name});
  EXPECT_EQ(written.status, 1);
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.err, printed.err);
  // The directory must hold the input alone after both runs. A leftover out.asm, or a temporary
  // file under whatever name, would show up here.
  EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{name});
}

const char kDeclaration[] = "<?xml version=\"1.0\"?>\r\n";
const char kZero[] = "<string>0</string>";

INSTANTIATE_TEST_SUITE_P(
    Simulator, RefusalTest,
    ::testing::Values(
        Refusal{"Doctype",
                First(Simulator(), kDeclaration,
                      std::string(kDeclaration) +
                          "<!DOCTYPE ArrayOfString [<!ENTITY z \"0\">]>\r\n"),
                "Line 2, column 1: A DOCTYPE declaration, which a simulator "
                "file never has"},
        Refusal{"EntityInAString", First(Simulator(), kZero, "<string>&z;</string>"),
                "Line 3, column 11: The entity reference &z; (only &lt; &gt; "
                "&amp; &apos; and &quot; are read)"},
        Refusal{"EntityInAnAttribute",
                First(Simulator(), "<ArrayOfString ",
                      "<ArrayOfString a=\"&nbsp;\" "),
                "Line 2, column 19: The entity reference &nbsp; (only &lt; "
                "&gt; &amp; &apos; and &quot; are read)"},
        Refusal{"CharacterReference",
                First(Simulator(), kZero, "<string>&#x66;</string>"),
                "Line 3, column 11: The character reference &#x66; (a "
                "simulator file spells its digits out)"},
        Refusal{"PredefinedEntityForADigit",
                First(Simulator(), kZero, "<string>&amp;</string>"),
                "Line 3, column 11: The string \"&amp;\", where one "
                "hexadecimal digit belongs"},
        Refusal{"Cdata",
                First(Simulator(), kZero, "<string><![CDATA[0]]></string>"),
                "Line 3, column 11: A CDATA section, which a simulator file "
                "never has"},
        Refusal{"ProcessingInstruction",
                First(Simulator(), kDeclaration,
                      std::string(kDeclaration) +
                          "<?xml-stylesheet href=\"s.xsl\"?>\r\n"),
                "Line 2, column 1: A processing instruction, which a "
                "simulator file never has but for the XML declaration at its "
                "very start"},
        Refusal{"DeclarationNotFirst", "\r\n" + Simulator(),
                "Line 2, column 1: An XML declaration that does not stand at "
                "the very start of the file"},
        Refusal{"SecondRoot", Simulator() + "<ArrayOfString/>\r\n",
                "Line 100, column 1: A second root element after "
                "\"</ArrayOfString>\""},
        Refusal{"OtherRoot",
                ReplaceAll(Simulator(), "ArrayOfString", "ArrayOfInt"),
                "Line 2, column 1: Expected the root element "
                "\"<ArrayOfString>\", found \"<ArrayOfInt\""},
        Refusal{"NinetyFiveStrings",
                First(Simulator(), std::string("  ") + kZero + "\r\n", ""),
                "Line 98, column 1: The file holds 95 strings, where a "
                "simulator file holds 96"},
        Refusal{"NinetySevenStrings",
                First(Simulator(), std::string("  ") + kZero + "\r\n",
                      std::string("  ") + kZero + "\r\n  " + kZero + "\r\n"),
                "Line 99, column 3: A string after the 96 that a simulator "
                "file holds"},
        Refusal{"NoStrings",
                kDeclaration + std::string("<ArrayOfString />\r\n"),
                "Line 2, column 1: The file holds no strings, where a "
                "simulator file holds 96"},
        Refusal{"NotHexadecimal", First(Simulator(), kZero, "<string>g</string>"),
                "Line 3, column 11: The string \"g\", where one hexadecimal "
                "digit belongs"},
        Refusal{"BlankBeforeTheDigit",
                First(Simulator(), kZero, "<string> 0</string>"),
                "Line 3, column 11: The string \" 0\", where one hexadecimal "
                "digit belongs"},
        Refusal{"TwoDigits", First(Simulator(), kZero, "<string>10</string>"),
                "Line 3, column 11: The string \"10\", where one hexadecimal "
                "digit belongs"},
        Refusal{"EmptyString", First(Simulator(), kZero, "<string/>"),
                "Line 3, column 10: An empty string, where a digit belongs"},
        Refusal{"OtherElement", First(Simulator(), kZero, "<int>0</int>"),
                "Line 3, column 3: Expected \"<string>\" or "
                "\"</ArrayOfString>\", found \"<int\""},
        Refusal{"StringWithAnAttribute",
                First(Simulator(), kZero,
                      "<string xml:space=\"preserve\">0</string>"),
                "Line 3, column 11: Expected \">\" after \"<string\", which "
                "takes no attributes, found \"x\""},
        Refusal{"TextOutsideTheStrings",
                First(Simulator(), "  <string>", "  0<string>"),
                "Line 3, column 3: Text outside the strings: \"0\""},
        Refusal{"NulOutsideTheStrings",
                First(Simulator(), "  <string>", std::string("  \0<string>", 11)),
                "Line 3, column 3: Text outside the strings: the byte 00h"},
        Refusal{"CommentInAString",
                First(Simulator(), kZero, "<string>0<!-- zero --></string>"),
                "Line 3, column 12: A comment inside a string, after its digit"},
        Refusal{"CommentWithoutItsEnd", Simulator() + "<!-- no end\r\n",
                "Line 100, column 1: A comment that the file ends inside"},
        Refusal{"TwoDashesInAComment",
                First(Simulator(), kDeclaration,
                      std::string(kDeclaration) + "<!-- a -- b -->\r\n"),
                "Line 2, column 8: \"--\" inside a comment, which XML does not "
                "allow"},
        Refusal{"CutShort", Simulator().substr(0, 23 + 116 + 48 * 22),
                "Line 51, column 1: Expected \"</ArrayOfString>\", found the "
                "end of the file"},
        Refusal{"EncodingUtf16",
                First(Simulator(), "?>", " encoding=\"utf-16\"?>"),
                "Line 1, column 21: The encoding \"utf-16\": a simulator file "
                "is read in UTF-8 only"},
        Refusal{"InUtf16", std::string("\xff\xfe<\0?\0x\0m\0l\0", 12),
                "In UTF-16: a simulator file is read in UTF-8 only"},
        Refusal{"OverTheSizeLimit", Simulator() + std::string(64 * 1024, ' '),
                "Larger than 64 KiB, which no dump or simulator file is"},
        Refusal{"Empty", "", "Empty, where a dump or simulator file was expected"},
        Refusal{"NeitherKind", "ka\n",
                "Neither a dump file (which begins with \"00:\") nor a "
                "simulator file (an XML document)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Line 1 of the dump: "00:", then the digits at columns 5, 7, ... 35, and
// its line end at 36.
INSTANTIATE_TEST_SUITE_P(
    Dump, RefusalTest,
    ::testing::Values(
        Refusal{"UpperCaseDigit", First(Dump(), "00: 0", "00: A"),
                "Line 1, column 5: Expected a lower-case hexadecimal digit, "
                "found \"A\"",
                true},
        Refusal{"NotHexadecimal", First(Dump(), " 0\r\n40:", " g\r\n40:"),
                "Line 4, column 35: Expected a lower-case hexadecimal digit, "
                "found \"g\"",
                true},
        Refusal{"WrongAddress", First(Dump(), "20:", "30:"),
                "Line 3, column 1: Expected the line's address \"20:\", found "
                "\"3\"",
                true},
        Refusal{"FiveLines", Dump().substr(0, 5 * 37),
                "Line 6, column 1: Expected the line's address \"50:\", found "
                "the end of the file",
                true},
        Refusal{"SevenLines", Dump() + "60: 0\r\n",
                "Line 7, column 1: Something after the sixth line: \"6\"", true},
        Refusal{"SeventeenNibbles", First(Dump(), "\r\n", " 0\r\n"),
                "Line 1, column 36: Expected the end of the line after 16 "
                "nibbles, found a space",
                true},
        Refusal{"CarriageReturnAlone", First(Dump(), "\r\n", "\r"),
                "Line 1, column 36: Expected the end of the line after 16 "
                "nibbles, found a carriage return",
                true},
        Refusal{"TabForASpace", First(Dump(), "00: ", "00:\t"),
                "Line 1, column 4: Expected a space before nibble 1 of 16, "
                "found a tab",
                true},
        Refusal{"OverTheSizeLimit", Dump() + std::string(64 * 1024, '\n'),
                "Larger than 64 KiB, which no dump or simulator file is",
                true}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives each test a fresh directory of its own, in which Run starts the program, so the names in
// arguments and messages stay short and relative.
class DisRunTest : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args,
                const char* stdout_path = nullptr) {
    return Dis(dir_.path(), args, stdout_path);
  }
  TempDir dir_;
};

// Differences of layout that carry no meaning must leave the source unchanged, down to the byte.
TEST_F(DisRunTest, LayoutsOfTheFilesReadTheSame) {
  WriteFile(dir_.File("t.fxp"), Simulator());
  WriteFile(dir_.File("t.dmp"), Dump());
  std::string fxp = Run({"t.fxp"}).out;
  std::string dmp = Run({"t.dmp"}).out;
  // Stops here if either output is empty, since two empty outputs would otherwise compare as equal
  // below.
  ASSERT_NE(fxp, "");
  ASSERT_NE(dmp, "");
  const std::pair<const char*, std::string> variants[] = {
      {"t.fxp", "\xef\xbb\xbf" +
                    ReplaceAll(First(Simulator(), kDeclaration,
                                     "<?xml version='1.0' encoding='utf-8'?>"
                                     "<!-- read back -->"),
                               "\r\n", "\n\t")},
      {"t.dmp", ReplaceAll(Dump(), "\r\n", "\n").substr(0, 6 * 36 - 1)},
  };
  for (const auto& [name, bytes] : variants) {
    // A second directory lets the variant keep the original's name. The source quotes that name in
    // its first line, so another name would make the outputs differ.
    TempDir other;
    WriteFile(other.File(name), bytes);
    RunResult r = Dis(other.path(), {name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(name) == "t.fxp" ? fxp : dmp);
  }
}

// The extension and the content disagree in both directions here, and the first line of the source
// tells which of the two was followed.
TEST_F(DisRunTest, KindComesFromTheContent) {
  // A simulator file by another name is still read as one, and said to be.
  WriteFile(dir_.File("named.dmp"), Simulator());
  RunResult r = Run({"named.dmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "; Read back from named.dmp, a simulator file.");
  WriteFile(dir_.File("named.fxp"), Dump());
  r = Run({"named.fxp"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "; Read back from named.fxp, a dump file.");
}

TEST_F(DisRunTest, CommandLine) {
  // The image exists and is valid, so the failures below can come from nothing but the arguments.
  WriteFile(dir_.File("t.fxp"), Simulator());
  // Each entry pairs the arguments with the problem reported. A missing name after -o and an empty
  // one are told apart, and a lone "-" counts as an unknown option, not as standard input.
  const std::pair<std::vector<std::string>, const char*> usage[] = {
      {{}, "no image file given"},
      {{"-x", "t.fxp"}, "unknown option -x"},
      {{"-", "t.fxp"}, "unknown option -"},
      {{"--output", "t.fxp"}, "unknown option --output"},
      {{"t.fxp", "t.fxp"}, "one image file at a time"},
      {{"t.fxp", "-o"}, "-o needs the name of the source file to write"},
      {{"-o", "", "t.fxp"}, "-o needs a name"},
  };
  for (const auto& [args, problem] : usage) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1) << problem;
    EXPECT_EQ(r.out, "") << problem;
    EXPECT_EQ(r.err, std::string("nibl-dis: ") + problem + "\n" + kUsage);
  }
  RunResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, kUsage);
  EXPECT_EQ(help.err, "");
  // The image file given along with --version is not read back: the version line is all that is
  // printed.
  RunResult version = Run({"--version", "t.fxp"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "nibl-dis 0.2\n");

  // After "--", a name that begins with "-" is a file's; options may come
  // after the file, and -o may hold its name.
  WriteFile(dir_.File("-t.fxp"), Simulator());
  RunResult dashed = Run({"-oa.asm", "--", "-t.fxp"});
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  RunResult after = Run({"t.fxp", "-o", "b.asm"});
  EXPECT_EQ(after.status, 0) << after.err;
  // The two sources differ in the input's name in the first line, "-t.fxp" against "t.fxp".
  // Replacing the one by the other lets the rest be compared byte for byte.
  EXPECT_EQ(ReplaceAll(ReadFile(dir_.File("a.asm")), "-t.fxp", "t.fxp"),
            ReadFile(dir_.File("b.asm")));
}

TEST_F(DisRunTest, FilesThatCannotBeRead) {
  RunResult r = Run({"missing.fxp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "nibl-dis: missing.fxp: No such file or directory\n");
  // Opening a directory can succeed on some systems where reading it does not, so this case is
  // separate from the missing file. With -o given, it also shows that no output is left behind.
  ASSERT_TRUE(fs::create_directory(test::PathOf(dir_.File("d.fxp"))));
  r = Run({"-o", "out.asm", "d.fxp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl-dis: d.fxp: Is a directory\n");
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"d.fxp"});
}

TEST_F(DisRunTest, OutputFile) {
  WriteFile(dir_.File("t.fxp"), Simulator());
  std::string source = Run({"t.fxp"}).out;
  // Never over the file read, by any spelling of its name.
  for (const char* output : {"t.fxp", "./t.fxp"}) {
    RunResult r = Run({"-o", output, "t.fxp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("nibl-dis: ") + output +
                         ": Output file is the input file\n");
  }
  EXPECT_EQ(ReadFile(dir_.File("t.fxp")), Simulator());
  // An earlier file is replaced whole, and kept when the input is refused.
  WriteFile(dir_.File("out.asm"), "earlier");
  RunResult r = Run({"-o", "out.asm", "t.fxp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_.File("out.asm")), source);
  WriteFile(dir_.File("bad.fxp"), "<ArrayOfString/>");
  // Put back because the run before replaced it. The refused input, a root element without
  // strings, must leave exactly these bytes.
  WriteFile(dir_.File("out.asm"), "earlier");
  r = Run({"-o", "out.asm", "bad.fxp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadFile(dir_.File("out.asm")), "earlier");
  // A file that cannot be created: the system's reason, nothing left.
  r = Run({"-o", "nowhere/out.asm", "t.fxp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl-dis: nowhere/out.asm: No such file or directory\n");
  ASSERT_TRUE(fs::create_directory(test::PathOf(dir_.File("dir.asm"))));
  r = Run({"-o", "dir.asm", "t.fxp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl-dis: dir.asm: Is a directory\n");
  // Lists what the whole test created and nothing else, so no temporary file remains from the
  // failed runs. The extra parentheses keep the commas in the braces from being taken as
  // separators of the macro's arguments.
  EXPECT_EQ(DirectoryEntries(dir_.path()),
            (std::vector<std::string>{"bad.fxp", "dir.asm", "out.asm", "t.fxp"}));
}

TEST_F(DisRunTest, OutputFileThroughALinkIsTheInput) {
  if (test::OnWindows()) GTEST_SKIP() << "links need a privilege on Windows";
  WriteFile(dir_.File("t.fxp"), Simulator());
  // The link's target is relative, so it resolves from the link's own directory. The names t.fxp
  // and link.asm have nothing in common, and the match has to come from the file that both lead
  // to.
  fs::create_symlink("t.fxp", dir_.File("link.asm"));
  RunResult r = Run({"-o", "link.asm", "t.fxp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl-dis: link.asm: Output file is the input file\n");
  EXPECT_EQ(ReadFile(dir_.File("t.fxp")), Simulator());
}

TEST_F(DisRunTest, FailedWritesOnPosix) {
  if (test::OnWindows()) {
    GTEST_SKIP() << "Windows has no /dev/full, file-size limit or file modes";
  }
  WriteFile(dir_.File("t.fxp"), Simulator());
  // Writes to /dev/full fail with ENOSPC on Linux, so this checks that an error in writing
  // standard output reaches the exit status and the message.
  RunResult r = Run({"t.fxp"}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl-dis: standard output: No space left on device\n");
  // A limit below the source's size fails the write, and the temporary
  // file goes.
  test::RunOptions limited;
  // Dis has no parameter for this limit, so the options are built by hand, and the program has to
  // be set again or nibl would run. The input was written beforehand and is not affected.
  limited.file_size_limit = 100;
  limited.hooks.program = NIBL_DIS_BINARY;
  r = test::RunNibl(dir_.path(), {"-o", "out.asm", "t.fxp"}, limited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nibl-dis: out.asm: File too large\n");
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"t.fxp"});
  // An existing file keeps its mode.
  WriteFile(dir_.File("out.asm"), "earlier");
  // Mode 0600 differs from the 0644 that a new file gets under the common umask of 022, so a
  // replacement that did not carry the mode over would be noticed.
  ASSERT_EQ(::chmod(dir_.File("out.asm").c_str(), 0600), 0);
  r = Run({"-o", "out.asm", "t.fxp"});
  EXPECT_EQ(r.status, 0);
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("out.asm").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and keeps the permissions with the set-user-ID,
  // set-group-ID and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The device has no end, so the program must stop reading once it is past the limit. The zeros are
// neither kind of file, yet the message is about the size, so the size is judged before the kind.
TEST_F(DisRunTest, EndlessInputIsRefusedAtTheLimit) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows has no /dev/zero";
  RunResult r = Run({"/dev/zero"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "nibl-dis: /dev/zero: Larger than 64 KiB, which no dump or "
            "simulator file is\n");
}

TEST_F(DisRunTest, NamesThatWindowsTakesForMoreThanAFile) {
  if (!test::OnWindows()) GTEST_SKIP() << "every name is a file on POSIX";
  WriteFile(dir_.File("t.fxp"), Simulator());
  // The device name counts in either case and with an extension after it, and a colon within a
  // name selects a stream of the file before it. In none of these would an ordinary file of that
  // name appear.
  const std::pair<const char*, const char*> cases[] = {
      {"nul", "Output file is a device"},
      {"NUL.asm", "Output file is a device"},
      {"ab:c.asm", "Output file is a stream of another file"},
  };
  for (const auto& [output, reason] : cases) {
    RunResult r = Run({"-o", output, "t.fxp"});
    EXPECT_EQ(r.status, 1) << output;
    EXPECT_EQ(r.err, std::string("nibl-dis: ") + output + ": " + reason + "\n");
  }
  EXPECT_EQ(DirectoryEntries(dir_.path()), std::vector<std::string>{"t.fxp"});
  // As an input, the device is an empty file.
  RunResult r = Run({"nul"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "nibl-dis: nul: Empty, where a dump or simulator file was expected\n");
}

TEST_F(DisRunTest, NameWithControlBytes) {
  if (test::OnWindows()) GTEST_SKIP() << "Windows names hold no control bytes";
  // A line feed copied as it is into the first line would end the comment there, and "b.fxp, a
  // simulator file." would be left as a line of source. Hence the "?" in its place.
  WriteFile(dir_.File("a\nb.fxp"), Simulator());
  RunResult r = Run({"-o", "back.asm", "a\nb.fxp"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string source = ReadFile(dir_.File("back.asm"));
  EXPECT_EQ(source.substr(0, source.find('\n')),
            "; Read back from a?b.fxp, a simulator file.");
  // Assembling the result proves that the name did no harm to the source, and the file made from
  // it must equal the one read.
  EXPECT_EQ(test::RunNibl(dir_.path(), {"-s", "back.asm"}).status, 0);
  EXPECT_EQ(ReadFile(dir_.File("back.fxp")), Simulator());
}

}  // namespace
}  // namespace nibl
