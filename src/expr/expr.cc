#include "expr/expr.h"

#include <limits>

#include "assembler/labels.h"
#include "driver/driver.h"
#include "object/object.h"
#include "source/errors.h"
#include "source/source.h"

namespace nibl {
namespace {

// Every level reads into this one buffer: each token's text or value is used
// before the next token is read.
TokenBuffer token;

int Sum(int32_t* result, bool strict, int depth);
int Term(int32_t* result, bool strict, int depth);
int Unary(int32_t* result, bool strict, int depth);
int Primary(int32_t* result, bool strict, int depth);

// Values wrap modulo 2^32: compute unsigned, convert back.
int32_t Wrap(uint32_t value) { return static_cast<int32_t>(value); }

/* sum -> term { ( "+" | "-" ) term } */
int Sum(int32_t* result, bool strict, int depth) {
  if (int error = Term(result, strict, depth)) return error;
  for (;;) {
    int32_t op = GetToken(&token);
    if (op != '+' && op != '-') {
      UngetToken();
      return ERR_NONE;
    }
    int32_t left = *result;
    if (int error = Term(result, strict, depth)) return error;
    uint32_t l = static_cast<uint32_t>(left);
    uint32_t r = static_cast<uint32_t>(*result);
    *result = Wrap(op == '+' ? l + r : l - r);
  }
}

/* term -> unary { ( "*" | "/" | "%" ) unary } */
int Term(int32_t* result, bool strict, int depth) {
  if (int error = Unary(result, strict, depth)) return error;
  for (;;) {
    int32_t op = GetToken(&token);
    if (op != '*' && op != '/' && op != '%') {
      UngetToken();
      return ERR_NONE;
    }
    int32_t left = *result;
    if (int error = Unary(result, strict, depth)) return error;
    int32_t right = *result;
    if (op == '*') {
      *result =
          Wrap(static_cast<uint32_t>(left) * static_cast<uint32_t>(right));
    } else if (right == 0) {
      // A divisor that reads 0 only because pass 1 takes labels as 0 is no
      // fault yet; pass 2 divides by the real value.
      if (strict || GetPass() != 1) return ERR_DIVIDE;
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
int Unary(int32_t* result, bool strict, int depth) {
  int32_t code = GetToken(&token);
  if (code == '-') {
    if (int error = Primary(result, strict, depth)) return error;
    *result = Wrap(0u - static_cast<uint32_t>(*result));
    return ERR_NONE;
  }
  if (code == '(') {
    if (depth >= MAX_EXPRESSION_DEPTH) return ERR_OPERAND;
    if (int error = Sum(result, strict, depth + 1)) return error;
    return GetToken(&token) == ')' ? ERR_NONE : ERR_OPERAND;
  }
  UngetToken();
  return Primary(result, strict, depth);
}

/* primary -> "$" | number | ( "hinibble" | "lonibble" ) sum | label */
int Primary(int32_t* result, bool strict, int depth) {
  int32_t code = GetToken(&token);
  if (code == '$') {
    *result = GetLocation();
    return ERR_NONE;
  }
  if (code == TOKEN_NUMBER) {
    *result = token.value;
    return ERR_NONE;
  }
  if (code != TOKEN_NAME) {
    UngetToken();
    return ERR_OPERAND;
  }
  bool high = EqualsIgnoringCase(token.Text(), HINIBBLE);
  if (high || EqualsIgnoringCase(token.Text(), LONIBBLE)) {
    // The function takes the whole rest of the sum as its operand.
    if (depth >= MAX_EXPRESSION_DEPTH) return ERR_OPERAND;
    int32_t value;
    if (int error = Sum(&value, strict, depth + 1)) return error;
    *result = (high ? value >> 4 : value) & 15;
    return ERR_NONE;
  }
  return GetLabelValue(token.Text(), result, strict);
}

}  // namespace

int GetExpression(int32_t* result, bool strict) {
  return Sum(result, strict, 0);
}

int GetTerm(int32_t* result, bool strict) { return Term(result, strict, 0); }

int GetUnary(int32_t* result, bool strict) { return Unary(result, strict, 0); }

int GetPrimary(int32_t* result, bool strict) {
  return Primary(result, strict, 0);
}

}  // namespace nibl
