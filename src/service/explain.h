// Plain words for what the passes found: why a line error happened, with
// the close match where there is one, and what each mnemonic, directive
// and subroutine name stands for. The words only explain; the command
// line's messages are never changed by them.
#ifndef NIBL_SERVICE_EXPLAIN_H_
#define NIBL_SERVICE_EXPLAIN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "assembler/instructions.h"

namespace nibl {

struct Analysis;
struct Diagnostic;

// Explains each of an analysis's line errors in a sentence or two that
// names the token it was found at, with the close match where there is
// one; relates the other lines the words speak of, and offers the fixes
// they name. A fix is offered only where it mends the error: where that
// is not certain by its kind, its line is assembled once so changed. The
// mark moves to the token the words are about (the misspelt mnemonic that
// was taken for a label). The search for a close label and the checks of
// fixes have one budget for all the errors, so that many misspelt names
// in a source of many labels take no more than a few of them.
void ExplainDiagnostics(Analysis* analysis);

// The operand form of a row ("tia n", "dn item, ..."), the place of its
// operand in that text, and what it stores: the code nibble and the
// operand's nibbles, not what the Tetrabit does with them.
std::string OperandForm(const Instruction& row);
std::string DescribeInstruction(const Instruction& row);
// The operand's range in words ("an immediate from -15 to 15"), or null
// for a row that takes none.
const char* OperandRange(const Instruction& row);
// What the subroutine name at index `index` of CalNames stores.
std::string DescribeSubroutine(int32_t index);

// The row, subroutine name or word closest to `word` within one edit (two
// for words of six letters or more), compared as the language compares
// them: mnemonics and subroutine names without regard to case. Null or -1
// when none is that close.
const Instruction* NearestInstruction(std::string_view word);
int32_t NearestSubroutine(std::string_view word);

// The edits (insert, delete, change, swap two neighbours) from one word to
// the other, or `limit` + 1 when there are more than `limit`.
int EditDistance(std::string_view a, std::string_view b, int limit);

// "14h", "0ch", "0ffffh": a number in hexadecimal as a source writes it,
// in lower case, beginning with a digit.
std::string HexNumber(uint32_t value);
// "20 (14h)", "-1": a value as the messages speak of it.
std::string DecimalAndHex(int32_t value);
// "5fh", "0ah": an address, in lower case as the listing writes it.
std::string HexAddress(int32_t value);

// A suggestion in the case a word was written in: TIA for TAI.
std::string LikeCase(std::string_view written, std::string_view suggestion);

// The scanner's verdict on a text alone on a line: one number (its value
// then in `value`), or one name and nothing else.
bool ReadsAsNumber(std::string_view text, int32_t* value);
bool ReadsAsOneName(std::string_view text);

}  // namespace nibl

#endif  // NIBL_SERVICE_EXPLAIN_H_
