// The readers take back what the writers write, and the same document in
// every layout that an XML tool may give it. What they refuse is tested
// through nibl-dis itself (tests/dis_test.cc), message by message.
#include "object/image_files.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace nibl {
namespace {

using test::ReplaceAll;

// Takes both files of each image through ReadImageFile, so the choice of format is tested along
// with the reading. The asserts stop at a failed read, whose image would mean nothing, and the
// seed in the message tells which image went wrong.
TEST(ImageFilesTest, ReadsWhatTheWritersWrite) {
  for (uint32_t seed = 0; seed < 200; ++seed) {
    Image image = test::RandomImage(seed);
    test::ImageFiles files = test::FilesOf(image);
    ImageRead dump = ReadImageFile(files.dump);
    ASSERT_TRUE(dump.ok) << dump.error;
    EXPECT_EQ(dump.kind, ImageKind::kDump);
    EXPECT_EQ(dump.image, image) << "seed " << seed;
    ImageRead simulator = ReadImageFile(files.simulator);
    ASSERT_TRUE(simulator.ok) << simulator.error;
    EXPECT_EQ(simulator.kind, ImageKind::kSimulator);
    EXPECT_EQ(simulator.image, image) << "seed " << seed;
  }
}

// An image whose every nibble differs from its neighbours', so that a
// string read twice or passed over shows.
Image Counting() {
  Image image;
  for (size_t i = 0; i < image.size(); ++i) {
    // Each step adds 7 modulo 16, and the start of a row adds 1 more: the first row begins 0, 7,
    // 14, 5, 12, 3 and the second begins at 1. Rows therefore differ, and two that were swapped
    // would show as well.
    image[i] = static_cast<uint8_t>((i * 7 + i / 16) % 16);
  }
  return image;
}

// One layout of a file: make turns the writer's bytes into it. As a plain function pointer it
// takes only lambdas that capture nothing. The name becomes part of the test's name, so it must be
// unique in its suite and made of letters and digits.
struct Variant {
  const char* name;
  std::string (*make)(const std::string& nibl_wrote);
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Variant's namespace.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

// Dump and simulator variants have a fixture each because a variant's changes make sense for one
// format alone.
class DumpVariantTest : public ::testing::TestWithParam<Variant> {};

TEST_P(DumpVariantTest, ReadsTheSameImage) {
  Image image = Counting();
  // The expected image is the untouched one: a variant may change the layout but never a nibble's
  // value.
  std::string bytes = GetParam().make(test::FilesOf(image).dump);
  ImageRead read = ReadImageFile(bytes);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.kind, ImageKind::kDump);
  EXPECT_EQ(read.image, image);
}

INSTANTIATE_TEST_SUITE_P(
    Dump, DumpVariantTest,
    ::testing::Values(
        Variant{"AsWritten", [](const std::string& s) { return s; }},
        Variant{"LineFeeds",
                [](const std::string& s) { return ReplaceAll(s, "\r\n", "\n"); }},
        Variant{"NoLastLineEnd",
                [](const std::string& s) { return s.substr(0, s.size() - 2); }},
        Variant{"LineFeedsNoLastOne",
                [](const std::string& s) {
                  // After the replacement the last line end is one byte, so one byte is cut here,
                  // where the variant above cuts the two of a CRLF.
                  std::string lf = ReplaceAll(s, "\r\n", "\n");
                  return lf.substr(0, lf.size() - 1);
                }},
        Variant{"MixedLineEnds", [](const std::string& s) {
                  std::string mixed = s;
                  // Three bytes of address and 16 pairs put the CR at index 35. Without it the
                  // first line ends in a bare line feed and the other five still in CRLF.
                  return mixed.erase(35, 1);  // the first line's CR
                }}),
    [](const auto& info) { return std::string(info.param.name); });

class SimulatorVariantTest : public ::testing::TestWithParam<Variant> {};

// Goes through ReadImageFile rather than ReadSimulatorFile, so each layout must also be recognised
// as a simulator file by its first bytes.
TEST_P(SimulatorVariantTest, ReadsTheSameImage) {
  Image image = Counting();
  std::string bytes = GetParam().make(test::FilesOf(image).simulator);
  ImageRead read = ReadImageFile(bytes);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.kind, ImageKind::kSimulator);
  EXPECT_EQ(read.image, image);
}

// The variants search for this text and the root tag below, so both must match the writer's output
// byte for byte; if the writer changes, change them with it.
const char kDeclaration[] = "<?xml version=\"1.0\"?>";
const char kRootTag[] =
    "<ArrayOfString xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";

INSTANTIATE_TEST_SUITE_P(
    Simulator, SimulatorVariantTest,
    ::testing::Values(
        Variant{"AsWritten", [](const std::string& s) { return s; }},
        Variant{"LineFeeds",
                [](const std::string& s) { return ReplaceAll(s, "\r\n", "\n"); }},
        Variant{"ByteOrderMark",
                [](const std::string& s) { return "\xef\xbb\xbf" + s; }},
        Variant{"NoDeclaration",
                [](const std::string& s) {
                  // The line end goes too, so that the document begins directly with the root's
                  // "<".
                  return ReplaceAll(s, std::string(kDeclaration) + "\r\n", "");
                }},
        Variant{"DeclarationInFull",
                [](const std::string& s) {
                  // Covers what the declaration may vary: either kind of quote, spaces around "=",
                  // a line break between attributes, the encoding in upper case, standalone, and a
                  // space before "?>".
                  return ReplaceAll(
                      s, kDeclaration,
                      "<?xml version='1.0'  encoding = \"UTF-8\"\n"
                      "      standalone='yes' ?>");
                }},
        Variant{"AsciiDeclaredAfterAMark",
                [](const std::string& s) {
                  // The mark has to be removed before reading begins, since a declaration is
                  // accepted only at the first byte the reader sees.
                  return "\xef\xbb\xbf" +
                         ReplaceAll(s, kDeclaration,
                                    "<?xml version=\"1.0\" "
                                    "encoding=\"us-ascii\"?>");
                }},
        Variant{"OneLine",
                [](const std::string& s) {
                  // The inner call joins the lines and the outer one removes the two-space
                  // indents, leaving no whitespace between elements.
                  return ReplaceAll(ReplaceAll(s, "\r\n", ""), "  <", "<");
                }},
        Variant{"OtherWhitespace",
                [](const std::string& s) {
                  std::string t = ReplaceAll(s, "\r\n  ", "\n\t \r\n ");
                  // Whitespace inside a tag, before its ">", is skipped by other code than
                  // whitespace between elements, so both tags of a string and the closing root tag
                  // get some.
                  t = ReplaceAll(t, "<string>", "<string\t>");
                  t = ReplaceAll(t, "</string>", "</string \n>");
                  t = ReplaceAll(t, kDeclaration,
                                 std::string(kDeclaration) + "\n \t");
                  return ReplaceAll(t, "</ArrayOfString>",
                                    "</ArrayOfString\t>\n\n");
                }},
        Variant{"Comments",
                [](const std::string& s) {
                  // A comment may hold non-ASCII bytes and what looks like tags. "<!---->" is the
                  // shortest one there is, its closing dashes directly after the opening ones.
                  std::string t = ReplaceAll(
                      s, kRootTag,
                      "<!-- before the root, with a caf\xc3\xa9 and <tags> -->" +
                          std::string(kRootTag) + "<!---->");
                  // Single dashes with spaces between them are allowed in a comment; it is the
                  // first double dash that must close it.
                  t = ReplaceAll(t, "</string>\r\n  <string>",
                                 "</string><!-- - - -->\r\n  <string>");
                  return t + "<!-- after\r\n the root -->\r\n";
                }},
        Variant{"UpperCaseDigits",
                [](const std::string& s) {
                  std::string t = s;
                  for (char d = 'a'; d <= 'f'; ++d) {
                    // The ">" and "<" around the letter confine the change to a string's whole
                    // content, so the letters a to f in tag names stay as they are.
                    t = ReplaceAll(t, std::string(">") + d + "<",
                                   std::string(">") +
                                       static_cast<char>(d - 'a' + 'A') + "<");
                  }
                  return t;
                }},
        Variant{"NamespacesTheOtherWayRound",
                [](const std::string& s) {
                  return ReplaceAll(
                      s, kRootTag,
                      "<ArrayOfString "
                      "xmlns:xsd='http://www.w3.org/2001/XMLSchema' "
                      "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>");
                }},
        Variant{"RootWithoutAttributes",
                [](const std::string& s) {
                  return ReplaceAll(s, kRootTag, "<ArrayOfString>");
                }},
        Variant{"PredefinedEntitiesInAnAttribute",
                [](const std::string& s) {
                  // The double quote in the second value does not end it, because that value was
                  // opened with a single quote.
                  return ReplaceAll(s, kRootTag,
                                    "<ArrayOfString note=\"&lt;&gt;&amp;&apos;"
                                    "&quot;\" other='\"'>");
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageFilesTest, KindComesFromTheContent) {
  test::ImageFiles files = test::FilesOf(Counting());
  // Called directly, each reader must refuse the other's file; neither falls back on the other
  // format.
  EXPECT_FALSE(ReadDumpFile(files.simulator).ok);
  EXPECT_FALSE(ReadSimulatorFile(files.dump).ok);
  EXPECT_EQ(ReadImageFile(files.dump).kind, ImageKind::kDump);
  // Whitespace may come first where no declaration does.
  ImageRead spaced = ReadImageFile(
      " \r\n" + ReplaceAll(files.simulator, "<?xml version=\"1.0\"?>", ""));
  EXPECT_TRUE(spaced.ok) << spaced.error;
  EXPECT_EQ(spaced.kind, ImageKind::kSimulator);
  EXPECT_STREQ(ImageKindName(ImageKind::kDump), "dump file");
  EXPECT_STREQ(ImageKindName(ImageKind::kSimulator), "simulator file");
}

TEST(ImageFilesTest, BeginsAsImageFileByTheFirstBytesAlone) {
  struct Case {
    std::string bytes;
    bool begins;
  };
  // "<<<<<<< HEAD" counts because one "<" is enough, and "10: f" does not because a dump must
  // begin with its first address. A UTF-8 mark alone decides nothing: it is what follows that
  // counts.
  const Case cases[] = {
      {"00: f", true},
      {"00:" + std::string(IMAGE_FILE_LIMIT, ' '), true},  // too large still
      {"\xef\xbb\xbf \r\n\t<!DOCTYPE x>", true},
      {"<<<<<<< HEAD\n", true},
      {"\xff\xfe<", true},
      {"\xfe\xff", true},
      {"", false},
      {" \r\n", false},
      {"0:", false},
      {"10: f", false},
      {"\ttia\t5 ; <\n", false},
      {"\xef\xbb\xbf\ttia\t5\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BeginsAsImageFile(c.bytes), c.begins) << c.bytes;
    // Bytes that begin as neither are refused as neither.
    std::string error = ReadImageFile(c.bytes).error;
    // Compares two truths: the refusal says "Neither" or "Empty" exactly when the bytes begin as
    // no image file. rfind with position 0 is a test for a prefix. The oversized case gets the
    // message about size, which agrees with begins being true.
    EXPECT_EQ(error.rfind("Neither", 0) == 0 || error.rfind("Empty", 0) == 0,
              !c.begins)
        << c.bytes << ": " << error;
  }
}

TEST(ImageFilesTest, SizeLimitIsExact) {
  // Trailing whitespace is the document's own, so a file of any size up to
  // the limit is still one; a byte more is refused before anything is read.
  std::string simulator = test::FilesOf(Counting()).simulator;
  // Padded to exactly 65536 bytes, so the single space added below is what crosses the limit.
  std::string at_limit =
      simulator + std::string(IMAGE_FILE_LIMIT - simulator.size(), ' ');
  EXPECT_TRUE(ReadImageFile(at_limit).ok);
  ImageRead over = ReadImageFile(at_limit + " ");
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.error, "Larger than 64 KiB, which no dump or simulator file is");
  // ReadDumpFile is called directly here, with one byte too many.
  EXPECT_FALSE(ReadDumpFile(std::string(IMAGE_FILE_LIMIT + 1, '0')).ok);
}

TEST(ImageFilesTest, PlacesCountLinesAndBytesAfterTheMark) {
  std::string simulator = ReplaceAll(test::FilesOf(Counting()).simulator,
                                     "<string>3</string>", "<string>g</string>");
  // The first 3 is at address 05h, on line 8 of the file, after the two
  // spaces and "<string>".
  EXPECT_EQ(ReadImageFile(simulator).error,
            "Line 8, column 11: The string \"g\", where one hexadecimal digit "
            "belongs");
  // The mark takes three bytes but must not shift the column, so both messages have to be the
  // same.
  EXPECT_EQ(ReadImageFile("\xef\xbb\xbf" + simulator).error,
            ReadImageFile(simulator).error);
  std::string dump = test::FilesOf(Counting()).dump;
  // Past the first line of 37 bytes, the address of 3, four pairs and one space: index 49, the
  // digit of the fifth nibble. Within its line that is offset 12, hence column 13.
  dump[37 + 3 + 2 * 4 + 1] = 'G';
  EXPECT_EQ(ReadImageFile(dump).error,
            "Line 2, column 13: Expected a lower-case hexadecimal digit, found "
            "\"G\"");
}

}  // namespace
}  // namespace nibl
