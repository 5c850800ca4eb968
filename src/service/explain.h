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

// A sentence or two on a line error, naming the token it was found at.
std::string Explain(const Analysis& analysis, const Diagnostic& diagnostic);
// The explanations of all of an analysis's line errors. The search for a
// close label has one budget for them all, so that many misspelt names in
// a source of many labels take no more than a few of them.
void ExplainDiagnostics(Analysis* analysis);

// The operand form of a row ("tia n", "dn item, ..."), the place of its
// operand in that text, and what it stores: the code nibble and the
// operand's nibbles, not what the Tetrabit does with them.
std::string OperandForm(const Instruction& row);
std::string DescribeInstruction(const Instruction& row);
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

// "20 (14h)", "-1": a value as the messages speak of it.
std::string DecimalAndHex(int32_t value);
// "5Fh", "0Ah": an address as the manual writes one.
std::string HexAddress(int32_t value);

}  // namespace nibl

#endif  // NIBL_SERVICE_EXPLAIN_H_
