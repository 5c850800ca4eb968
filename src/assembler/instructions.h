// The instruction table: one row per mnemonic or directive, with the parser
// that reads its operand and the encoder that assembles it.
#ifndef NIBL_ASSEMBLER_INSTRUCTIONS_H_
#define NIBL_ASSEMBLER_INSTRUCTIONS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nibl {

// Parsers write these and encoders read them; only the slots that a row's
// own parsers filled mean anything to its encoder.
struct Operands {
  int32_t operand1;
  int32_t operand2;
};

struct Instruction;
using Parser = int (*)(int32_t* operand);
using Encoder = int (*)(const Instruction& row, const Operands& operands);

struct Instruction {
  const char* name;  // lower case; null in the row that ends the table
  Encoder encoder;
  int32_t code;  // the code nibble; 0 for a directive
  Parser parser1;
  Parser parser2;  // a row with one takes "," and a second operand
};

// 21 rows, then the row with a null name that ends the table.
inline constexpr int INSTRUCTION_COUNT = 21;
inline constexpr int END_ROW = 20;  // the row that ends the source
extern const Instruction InstructionTable[];

// The subroutine names that cal takes, by index, then a null entry. The
// entry at CAL_REFUSED stands in the table but is never accepted.
extern const char* const CalNames[];
inline constexpr int CAL_REFUSED = 3;

// What each nibble of a statement is, by the row's encoder: the code
// nibble first, then an operand, a subroutine's index, the two halves of
// an address, or the items of dn.
enum class NibbleRole : uint8_t {
  kCode,
  kOperand,
  kSubroutine,
  kAddressHigh,
  kAddressLow,
  kData,
};
NibbleRole RoleOfNibble(const Instruction& row, int32_t index);

// The nibbles that an instruction row stores, by its encoder: 1, 2 or 3;
// 0 for a directive, which stores none or, for dn, one for each item.
int32_t InstructionLength(const Instruction& row);

// True when the row's parser takes the operand value: an immediate from
// -15 to 15, a jump address from 0 to 96, the index of a subroutine that
// cal takes, an org, equ or ds operand from 0 to 95, or a dn item whose
// low 16 bits are -15 to 15 as a signed number. False for a row without
// an operand. The parsers test their values here, so that whatever reads
// an image back takes the ranges that the assembler does.
bool AcceptsOperand(const Instruction& row, int32_t value);

// The row whose name matches without regard to case, or none.
const Instruction* FindInstruction(std::string_view name);
// True for the row that ends the source.
bool IsEndInstruction(const Instruction* row);

}  // namespace nibl

#endif  // NIBL_ASSEMBLER_INSTRUCTIONS_H_
