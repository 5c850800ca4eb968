#include "assembler/labels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "object/object.h"
#include "source/errors.h"
#include "test_util.h"

namespace nibl {
namespace {

class LabelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetAll();
    InitObject();
    SetPass(1);
  }
  void TearDown() override { test::ResetAll(); }
};

TEST_F(LabelsTest, PassOneDefinesAtTheLocationPassTwoFinds) {
  ReserveObject(7);
  EXPECT_EQ(DefineLabel("loop"), ERR_NONE);
  EXPECT_EQ(GetCurrentLabel()->value, 7);
  ClearCurrentLabel();
  EXPECT_EQ(DefineLabel("loop"), ERR_REDEFINED);
  EXPECT_EQ(GetCurrentLabel(), nullptr);
  EXPECT_EQ(DefineLabel("Loop"), ERR_NONE);  // case tells labels apart
  EXPECT_EQ(FindLabel("loop")->value, 7);

  SetPass(2);
  ReserveObject(3);
  EXPECT_EQ(DefineLabel("loop"), ERR_NONE);
  EXPECT_EQ(GetCurrentLabel()->value, 7);  // pass 2 keeps pass 1's value
  EXPECT_EQ(DefineLabel("nowhere"), ERR_UNDEFINED);
}

// The table grows in chunks that double and then stay large, and its
// slots double: past every step of that growth each label is still found
// with its value. A size that wrapped, as the shift of a 32-bit size did
// after 139,845 four-letter labels, lost the chunk that should hold them.
TEST_F(LabelsTest, EveryLabelIsFoundPastEveryStepOfGrowth) {
  const int kCount = 1'200'000;  // past 8 MB of labels, into large chunks
  // Names of several lengths, so that labels fill chunks unevenly.
  auto name_of = [](int i) {
    return "n" + std::to_string(i) + std::string(static_cast<size_t>(i % 11), 'x');
  };
  for (int i = 0; i < kCount; ++i) {
    SetLocation(i % OBJECT_SIZE);
    ASSERT_EQ(DefineLabel(name_of(i)), ERR_NONE) << i;
  }
  SetPass(2);
  for (int i = 0; i < kCount; i += 7) {
    const Label* label = FindLabel(name_of(i));
    ASSERT_NE(label, nullptr) << i;
    ASSERT_EQ(label->value, i % OBJECT_SIZE) << i;
  }
  EXPECT_EQ(FindLabel(name_of(kCount)), nullptr);
}

TEST_F(LabelsTest, NewestFirst) {
  DefineLabel("a1");
  DefineLabel("a2");
  ASSERT_NE(GetLabels(), nullptr);
  EXPECT_STREQ(GetLabels()->name, "a2");
  EXPECT_STREQ(GetLabels()->next->name, "a1");
  EXPECT_EQ(GetLabels()->next->next, nullptr);
}

TEST_F(LabelsTest, ValuesStrictAndNot) {
  DefineLabel("x");
  SetLabelValue(0x20);
  struct Case {
    int32_t pass;
    const char* name;
    bool strict;
    int result;
    int32_t value;  // -7: left unwritten
  };
  const Case cases[] = {
      {1, "x", true, ERR_NONE, 0x20},    {1, "x", false, ERR_NONE, 0},
      {1, "y", false, ERR_NONE, 0},      {1, "y", true, ERR_UNDEFINED, -7},
      {2, "x", false, ERR_NONE, 0x20},   {2, "y", false, ERR_UNDEFINED, -7},
      {2, "X", true, ERR_UNDEFINED, -7},
  };
  for (const Case& c : cases) {
    SetPass(c.pass);
    int32_t value = -7;
    EXPECT_EQ(GetLabelValue(c.name, &value, c.strict), c.result) << c.name;
    EXPECT_EQ(value, c.value) << c.pass << c.name << c.strict;
  }
}

TEST_F(LabelsTest, SetLabelValueNeedsACurrentLabel) {
  EXPECT_EQ(SetLabelValue(5), ERR_SYNTAX);
  DefineLabel("n");
  EXPECT_EQ(SetLabelValue(-123456), ERR_NONE);
  EXPECT_EQ(FindLabel("n")->value, -123456);
}

std::string NumberedName(int i) {
  std::string name = std::to_string(i);
  name.insert(name.begin(), 'L');
  return name;
}

TEST_F(LabelsTest, ManyLabelsStayFindable) {
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(DefineLabel(NumberedName(i)), ERR_NONE);
    SetLabelValue(i);
  }
  for (int i = 0; i < 100000; i += 997) {
    ASSERT_NE(FindLabel(NumberedName(i)), nullptr);
    EXPECT_EQ(FindLabel(NumberedName(i))->value, i);
  }
  EXPECT_EQ(FindLabel("L100000"), nullptr);
}

// Past a million slots each lookup also reads the names ahead; what the
// passes find must not change. Every fourth label takes the value of one
// defined far before it, long passed by the look-ahead.
TEST_F(LabelsTest, AMillionSlotsReadAheadAndFindTheSame) {
  const int count = 400000;  // past three quarters of 2^19 slots
  std::vector<int> values(count);
  std::string source;
  for (int i = 0; i < count; ++i) {
    source += NumberedName(i) + " equ ";
    if (i % 4 == 3) {
      values[i] = values[i / 7];
      source += NumberedName(i / 7) + "\n";
    } else {
      values[i] = i % 96;
      source += std::to_string(values[i]) + "\n";
    }
  }
  source += "dn " + NumberedName(count - 1) + " % 16 - 8\n";
  test::Assembly a = test::AssembleText(source);
  EXPECT_EQ(a.messages, "");
  for (int i = 0; i < count; i += 997) {
    ASSERT_NE(FindLabel(NumberedName(i)), nullptr) << i;
    EXPECT_EQ(FindLabel(NumberedName(i))->value, values[i]) << i;
  }
  int stored = (values[count - 1] % 16 - 8) & 15;
  EXPECT_EQ(a.dump.substr(0, 5),
            std::string("00: ") + "0123456789abcdef"[stored]);
}

}  // namespace
}  // namespace nibl
