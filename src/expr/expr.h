// The expression evaluator: a recursive-descent reader of operand
// expressions that computes as it reads, pulling tokens straight from the
// source reader.
#ifndef NIBL_EXPR_EXPR_H_
#define NIBL_EXPR_EXPR_H_

#include <cstdint>
#include <string_view>

namespace nibl {

// The nibble functions, named without regard to case: hinibble gives bits
// 4 to 7 of its operand, lonibble bits 0 to 3. The editor files are tested
// against these names.
inline constexpr std::string_view HINIBBLE = "hinibble";
inline constexpr std::string_view LONIBBLE = "lonibble";

// Each "(" and each hinibble or lonibble nests one level deeper; past this
// the operand is refused with ERR_OPERAND rather than exhausting the stack.
inline constexpr int MAX_EXPRESSION_DEPTH = 512;

// Each level writes its value into *result (meaningful only on ERR_NONE)
// and leaves the token that does not continue it unread. With strict clear,
// pass 1 reads every label as 0 and a zero divisor gives 0: the value is a
// placeholder that pass 2 computes for real.
int GetExpression(int32_t* result, bool strict);
// GetExpression for a caller that knows whether an observer watches the
// pass, so that the evaluator need not look.
template <bool kObserved>
int EvaluateExpression(int32_t* result, bool strict);
int GetTerm(int32_t* result, bool strict);
int GetUnary(int32_t* result, bool strict);
int GetPrimary(int32_t* result, bool strict);

}  // namespace nibl

#endif  // NIBL_EXPR_EXPR_H_
