#include "object/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/errors.h"
#include "source/source.h"
#include "test_util.h"

namespace nibl {
namespace {

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetObject();
    ASSERT_EQ(InitObject(), 1);
  }
  void TearDown() override { ResetObject(); }

  void MoveTo(int32_t address) {
    ASSERT_EQ(SetLocation(0), ERR_NONE);
    ASSERT_EQ(ReserveObject(address), ERR_NONE);
  }
};

TEST_F(ObjectTest, InitFillsWithFAndRewinds) {
  for (int32_t i = 0; i < OBJECT_SIZE; ++i) EXPECT_EQ(GetNibble(i), 15);
  EXPECT_EQ(PutNibble(3), ERR_NONE);
  EXPECT_EQ(InitObject(), 1);
  EXPECT_EQ(GetNibble(0), 15);
  EXPECT_EQ(GetLocation(), 0);
}

TEST_F(ObjectTest, PutNibbleStopsAtTheEndOfTheImage) {
  MoveTo(95);
  EXPECT_EQ(PutNibble(1), ERR_NONE);
  EXPECT_EQ(GetLocation(), 96);
  ClearEmitted();
  EXPECT_EQ(PutNibble(2), ERR_TOO_MANY);
  EXPECT_EQ(GetLocation(), 96);
  EXPECT_FALSE(HasEmitted());
}

TEST_F(ObjectTest, PutAddressNeedsTwoNibbles) {
  MoveTo(95);
  EXPECT_EQ(PutAddress(0x3C), ERR_TOO_MANY);
  EXPECT_EQ(GetLocation(), 95);
  EXPECT_EQ(GetNibble(95), 15);
  MoveTo(94);
  EXPECT_EQ(PutAddress(0x3C), ERR_NONE);
  EXPECT_EQ(GetNibble(94), 3);
  EXPECT_EQ(GetNibble(95), 0xC);
  EXPECT_EQ(GetLocation(), 96);
  MoveTo(0);
  EXPECT_EQ(PutAddress(96), ERR_NONE);
  EXPECT_EQ(GetNibble(0), 6);
  EXPECT_EQ(GetNibble(1), 0);
}

TEST_F(ObjectTest, NegativeNibblesShowTheirLowBits) {
  EXPECT_EQ(PutNibble(-1), ERR_NONE);
  EXPECT_EQ(PutNibble(-15), ERR_NONE);
  EXPECT_EQ(GetNibble(0), 15);
  EXPECT_EQ(GetNibble(1), 1);
  EXPECT_EQ(GetNibble(96), 0);
  EXPECT_EQ(GetNibble(-1), 0);
}

TEST_F(ObjectTest, LocationMoves) {
  struct Case {
    int32_t from;
    bool set;  // SetLocation, else ReserveObject
    int32_t argument;
    int result;
    int32_t after;
  };
  const Case cases[] = {
      {0, true, 95, ERR_NONE, 95},      {0, true, 96, ERR_TOO_MANY, 0},
      {7, true, -1, ERR_TOO_MANY, 7},   {90, false, 6, ERR_NONE, 96},
      {90, false, 7, ERR_TOO_MANY, 90}, {90, false, 0, ERR_NONE, 90},
  };
  for (const Case& c : cases) {
    MoveTo(c.from);
    ClearEmitted();
    int result = c.set ? SetLocation(c.argument) : ReserveObject(c.argument);
    EXPECT_EQ(result, c.result) << c.from << " " << c.argument;
    EXPECT_EQ(GetLocation(), c.after) << c.from << " " << c.argument;
    EXPECT_FALSE(HasEmitted());
  }
}

TEST_F(ObjectTest, EmptyImageFiles) {
  EXPECT_EQ(DumpText(), test::DumpOf(""));
  EXPECT_EQ(DumpText().size(), 222u);
  std::string xml = SimulatorText();
  EXPECT_EQ(xml.size(), 2269u);
  EXPECT_EQ(xml.substr(0, 23), "<?xml version=\"1.0\"?>\r\n");
  EXPECT_EQ(xml.substr(23, 116),
            "<ArrayOfString xmlns:xsi=\"http://www.w3.org/2001/"
            "XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/"
            "XMLSchema\">\r\n");
  EXPECT_EQ(xml.substr(139, 22), "  <string>f</string>\r\n");
  EXPECT_EQ(xml.substr(2251), "</ArrayOfString>\r\n");
}

TEST_F(ObjectTest, FilesShowStoredNibbles) {
  for (int v : {0, 15, 3, 12}) PutNibble(v);
  MoveTo(95);
  PutNibble(10);
  EXPECT_EQ(DumpText().substr(0, 37),
            "00: 0 f 3 c f f f f f f f f f f f f\r\n");
  EXPECT_EQ(DumpText().substr(5 * 37),
            "50: f f f f f f f f f f f f f f f a\r\n");
  std::string xml = SimulatorText();
  EXPECT_EQ(xml.substr(139 + 22, 22), "  <string>f</string>\r\n");
  EXPECT_EQ(xml.substr(139 + 3 * 22, 22), "  <string>c</string>\r\n");
  EXPECT_EQ(xml.substr(139 + 95 * 22, 22), "  <string>a</string>\r\n");
}

// Listing lines need a current source line, so these go through the reader.
class ListingTest : public ObjectTest {
 protected:
  std::string List(const std::string& line, int32_t start,
                   const std::vector<int>& nibbles) {
    std::FILE* source = test::OpenBytes(line);
    ResetSource();
    InitSource(source);
    TokenBuffer buffer;
    GetToken(&buffer);
    MoveTo(start);
    ClearEmitted();
    for (int v : nibbles) PutNibble(v);
    StringSink out;
    ListLine(start, &out);
    ListLine(start, nullptr);  // no listing: nothing
    std::fclose(source);
    ResetSource();
    return out.text();
  }
};

TEST_F(ListingTest, ColumnsAndContinuationLines) {
  struct Case {
    const char* line;
    int32_t start;
    std::vector<int> nibbles;
    const char* listing;
  };
  // Each expected line is written as hex part, spaces to column 12, text.
  const Case cases[] = {
      {"loop:\n", 0, {}, "            loop:\n"},
      {"  ka ; go\n",
       5,
       {0},
       "05:0 "
       "       "
       "  ka ; go\n"},
      {"x jump y\n",
       0x0A,
       {15, 3, 12},
       "0a:f 3 c "
       "   "
       "x jump y\n"},
      {"dn 1,2,3,4\n",
       0x10,
       {1, 2, 3, 4},
       "10:1 2 3 4 "
       " "
       "dn 1,2,3,4\n"},
      {"dn 1,2,3,4,5\n",
       0x10,
       {1, 2, 3, 4, 5},
       "10:1 2 3 4 "
       " "
       "dn 1,2,3,4,5\n"
       "   5 \n"},
      {"dn\n",
       0x20,
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       "20:1 2 3 4 "
       " "
       "dn\n"
       "   5 6 7 8 \n"
       "   9 \n"},
      {"dn\n",
       0x20,
       {1, 2, 3, 4, 5, 6, 7, 8},
       "20:1 2 3 4 "
       " "
       "dn\n"
       "   5 6 7 8 \n"},
      {"tia -1",
       0x5E,
       {8, -1},
       "5e:8 f "
       "     "
       "tia -1\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(List(c.line, c.start, c.nibbles), c.listing) << c.line;
  }
}

// What a sink was handed, write by write, with "|" for each flush.
class RecordingSink : public Sink {
 public:
  void Write(std::string_view text) override { log.emplace_back(text); }
  void Flush() override { log.emplace_back("|"); }
  std::vector<std::string> log;
};

// Writes are handed on in order and whole, when the gathered bytes would
// not hold the next, when asked, and when the gathering sink goes away.
TEST(GatheringSinkTest, HandsOnInOrder) {
  RecordingSink out;
  const std::string big(64 * 1024, 'b');
  const std::string most(64 * 1024 - 2, 'm');
  {
    GatheringSink gathered(&out);
    gathered.Write("a");
    gathered.Write("b");
    EXPECT_TRUE(out.log.empty());
    gathered.Drain();
    gathered.Flush();  // nothing more to hand on: only the flush
    gathered.Write(most);
    gathered.Write("cd");  // just fits
    gathered.Write("e");   // does not: the gathered bytes go first
    gathered.Write(big);   // too large to gather: handed on as it is
    gathered.Write("f");
    gathered.Flush();
    gathered.Write("g");
  }
  std::vector<std::string> expected = {"ab", "|", most + "cd", "e",
                                       big,  "f", "|",         "g"};
  EXPECT_EQ(out.log, expected);
}

// The listing is built in a fixed array, sized for a statement that stores
// the whole image; a start far below the counter, which no pass gives,
// still lists every nibble from it, those outside the image as 0.
TEST_F(ListingTest, StartFarBelowTheCounter) {
  std::FILE* source = test::OpenBytes("dn\n");
  ResetSource();
  InitSource(source);
  TokenBuffer buffer;
  GetToken(&buffer);
  ClearEmitted();
  for (int i = 0; i < OBJECT_SIZE; ++i) PutNibble(i % 3);
  StringSink out;
  const int32_t start = -1000;
  ListLine(start, &out);
  std::string expected = "18:0 0 0 0  dn\n";  // -1000 is ...fc18
  for (int32_t address = start + 4; address < OBJECT_SIZE; address += 4) {
    expected += "  ";
    for (int32_t i = address; i < address + 4; ++i) {
      expected += std::string(" ") + "0123456789abcdef"[GetNibble(i)];
    }
    expected += " \n";
  }
  EXPECT_EQ(out.text(), expected);
  std::fclose(source);
  ResetSource();
}

}  // namespace
}  // namespace nibl
