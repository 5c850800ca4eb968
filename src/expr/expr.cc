#include "expr/expr.h"

#include <cstring>
#include <limits>

#include "assembler/labels.h"
#include "driver/driver.h"
#include "object/object.h"
#include "source/errors.h"
#include "source/observer.h"
#include "source/source.h"

namespace nibl {
namespace {

// Every level reads into this one buffer: each token's text or value is used
// before the next token is read.
TokenBuffer token;

// Each level is handed the first token of its operand, already read, and
// hands back the token after it, read but not taken: every token is scanned
// once, where stepping back over it at every level cost a second read per
// level. Only the outermost level steps back, over the last token.
struct Reader {
  int32_t code;  // the token in hand
  bool strict;
};

void Advance(Reader& r) { r.code = GetToken(&token); }

// The levels below a sum are built into each caller: a call per level for
// every operand cost more than the operand's own work. Each is built twice:
// once without a look for an observer, once telling the observer the part
// of each name and the place of a zero divisor.
template <bool kObserved>
int Sum(Reader& r, int32_t* result, int depth);
template <bool kObserved>
[[gnu::always_inline]] inline int Term(Reader& r, int32_t* result, int depth);
template <bool kObserved>
[[gnu::always_inline]] inline int Unary(Reader& r, int32_t* result, int depth);
template <bool kObserved>
[[gnu::always_inline]] inline int Primary(Reader& r, int32_t* result,
                                          int depth);

uint64_t Word(const char* text) {
  uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return word;
}

// True for hinibble and lonibble, whatever their case; *high for hinibble.
// Both are eight letters, so a name is folded and compared a word at a
// time: setting bit 5 of a byte turns it into a lower-case letter only when
// it is that letter in either case.
[[gnu::always_inline]] inline bool IsNibbleFunction(const TokenBuffer& name,
                                                    bool* high) {
  static_assert(sizeof name.text >= 8);
  if (name.length != 8) return false;
  uint64_t folded = Word(name.text) | 0x2020202020202020u;
  static_assert(HINIBBLE.size() == 8 && LONIBBLE.size() == 8);
  *high = folded == Word(HINIBBLE.data());
  return *high || folded == Word(LONIBBLE.data());
}

// Values wrap modulo 2^32: compute unsigned, convert back.
int32_t Wrap(uint32_t value) { return static_cast<int32_t>(value); }

/* sum -> term { ( "+" | "-" ) term } */
template <bool kObserved>
int Sum(Reader& r, int32_t* result, int depth) {
  if (int error = Term<kObserved>(r, result, depth)) return error;
  for (;;) {
    int32_t op = r.code;
    if (op != '+' && op != '-') return ERR_NONE;
    int32_t left = *result;
    Advance(r);
    if (int error = Term<kObserved>(r, result, depth)) return error;
    uint32_t l = static_cast<uint32_t>(left);
    uint32_t right = static_cast<uint32_t>(*result);
    *result = Wrap(op == '+' ? l + right : l - right);
  }
}

/* term -> unary { ( "*" | "/" | "%" ) unary } */
template <bool kObserved>
[[gnu::always_inline]] inline int Term(Reader& r, int32_t* result, int depth) {
  if (int error = Unary<kObserved>(r, result, depth)) return error;
  for (;;) {
    int32_t op = r.code;
    if (op != '*' && op != '/' && op != '%') return ERR_NONE;
    int32_t left = *result;
    size_t divisor = 0;
    if constexpr (kObserved) divisor = GetObserver()->Mark();
    Advance(r);
    if (int error = Unary<kObserved>(r, result, depth)) return error;
    int32_t right = *result;
    if (op == '*') {
      *result =
          Wrap(static_cast<uint32_t>(left) * static_cast<uint32_t>(right));
    } else if (right == 0) {
      // A divisor that reads 0 only because pass 1 takes labels as 0 is no
      // fault yet; pass 2 divides by the real value.
      if (r.strict || GetPass() != 1) {
        if constexpr (kObserved) GetObserver()->FaultOver(divisor, 0);
        return ERR_DIVIDE;
      }
      *result = 0;
    } else if (right == -1) {
      // Plain division traps on INT32_MIN / -1; negating wraps instead.
      *result = op == '/' ? Wrap(0u - static_cast<uint32_t>(left)) : 0;
    } else {
      *result = op == '/' ? left / right : left % right;
    }
  }
}

/* unary -> primary | "-" primary | "(" sum ")" */
template <bool kObserved>
[[gnu::always_inline]] inline int Unary(Reader& r, int32_t* result, int depth) {
  if (r.code == '-') {
    Advance(r);
    if (int error = Primary<kObserved>(r, result, depth)) return error;
    *result = Wrap(0u - static_cast<uint32_t>(*result));
    return ERR_NONE;
  }
  if (r.code == '(') {
    if (depth >= MAX_EXPRESSION_DEPTH) return ERR_OPERAND;
    Advance(r);
    if (int error = Sum<kObserved>(r, result, depth + 1)) return error;
    if (r.code != ')') return ERR_OPERAND;
    Advance(r);
    return ERR_NONE;
  }
  return Primary<kObserved>(r, result, depth);
}

/* primary -> "$" | number | ( "hinibble" | "lonibble" ) sum | label */
template <bool kObserved>
[[gnu::always_inline]] inline int Primary(Reader& r, int32_t* result,
                                          int depth) {
  if (r.code == '$') {
    *result = GetLocation();
    Advance(r);
    return ERR_NONE;
  }
  if (r.code == TOKEN_NUMBER) {
    *result = token.value;
    Advance(r);
    return ERR_NONE;
  }
  if (r.code != TOKEN_NAME) return ERR_OPERAND;
  bool high;
  if (IsNibbleFunction(token, &high)) {
    if constexpr (kObserved) {
      GetObserver()->Classify(TokenKind::kNibbleFunction);
    }
    // The function takes the whole rest of the sum as its operand.
    if (depth >= MAX_EXPRESSION_DEPTH) return ERR_OPERAND;
    Advance(r);
    int32_t value;
    if (int error = Sum<kObserved>(r, &value, depth + 1)) return error;
    *result = (high ? value >> 4 : value) & 15;
    return ERR_NONE;
  }
  if constexpr (kObserved) GetObserver()->Classify(TokenKind::kLabelReference);
  if (int error = GetLabelValue(token.Text(), result, r.strict)) return error;
  Advance(r);
  return ERR_NONE;
}

// Runs one level from the next token on, and steps back over the token
// that ends it.
using LevelFunction = int (*)(Reader&, int32_t*, int);

template <LevelFunction kPlain, LevelFunction kWatched>
int Level(int32_t* result, bool strict) {
  Reader r{GetToken(&token), strict};
  int error = GetObserver() == nullptr ? kPlain(r, result, 0)
                                       : kWatched(r, result, 0);
  UngetToken();
  return error;
}

}  // namespace

int GetExpression(int32_t* result, bool strict) {
  return Level<Sum<false>, Sum<true>>(result, strict);
}

template <bool kObserved>
int EvaluateExpression(int32_t* result, bool strict) {
  Reader r{GetToken(&token), strict};
  int error = Sum<kObserved>(r, result, 0);
  UngetToken();
  return error;
}

template int EvaluateExpression<false>(int32_t* result, bool strict);
template int EvaluateExpression<true>(int32_t* result, bool strict);

int GetTerm(int32_t* result, bool strict) {
  return Level<Term<false>, Term<true>>(result, strict);
}

int GetUnary(int32_t* result, bool strict) {
  return Level<Unary<false>, Unary<true>>(result, strict);
}

int GetPrimary(int32_t* result, bool strict) {
  return Level<Primary<false>, Primary<true>>(result, strict);
}

}  // namespace nibl
