#include "assembler/assembler.h"

#include "assembler/instructions.h"
#include "assembler/labels.h"
#include "driver/driver.h"
#include "object/object.h"
#include "source/errors.h"
#include "source/source.h"

namespace nibl {
namespace {

constexpr const char* kMessages[] = {
    "Unknown error",         "Syntax error",         "Operand error",
    "Too many instructions", "Label name redefined", "Not enough memory",
    "Label not defined",     "Interger overflow",    "Divide by zero",
};
static_assert(sizeof kMessages / sizeof kMessages[0] == ERR_DIVIDE + 1);

struct AssemblerState {
  int errors = 0;
  std::FILE* listing = nullptr;
  std::FILE* messages = nullptr;  // none: standard error
  // Set once a line error waits in standard error's buffer: it must reach
  // the screen before the next listing line does.
  bool error_pending = false;
  TokenBuffer token;
  Operands operands;
};

AssemblerState assembler;

std::FILE* MessageStream() {
  return assembler.messages != nullptr ? assembler.messages : stderr;
}

void List(int32_t start) {
  if (assembler.listing == nullptr) return;
  if (assembler.error_pending) {
    std::fflush(MessageStream());
    assembler.error_pending = false;
  }
  ListLine(start, assembler.listing);
}

}  // namespace

const char* ErrorMessage(int code) {
  if (code < 0 || code > ERR_DIVIDE) code = ERR_NONE;
  return kMessages[code];
}

void ReportError(int code) {
  if (assembler.listing != nullptr) std::fflush(assembler.listing);
  std::fprintf(MessageStream(), "%s: %s: Line %d: %s.\n", GetProgramName(),
               GetSourceName(), static_cast<int>(GetLineNumber()),
               ErrorMessage(code));
  assembler.error_pending = true;
  ++assembler.errors;
  DiscardLine();
}

void SetMessageStream(std::FILE* stream) { assembler.messages = stream; }

int AssembleSource(std::FILE* listing) {
  AssemblerState& a = assembler;
  a.errors = 0;
  a.listing = listing;
  RewindLabels();
  TokenBuffer& token = a.token;
  // The pass ends after the listing of a line that leaves this at `end`:
  // it is the answer at the latest name in mnemonic position, so an `end`
  // line with trailing junk still ends the pass at the next line without a
  // mnemonic.
  const Instruction* remembered = nullptr;

  for (;;) {
    ClearCurrentLabel();
    ClearEmitted();
    int32_t start = GetLocation();
    int32_t code = GetToken(&token);
    const Instruction* row = nullptr;

    if (code == TOKEN_NAME) row = FindInstruction(token.Text());
    if (row == nullptr) {
      if (code == TOKEN_NAME) {
        if (int error = DefineLabel(token.Text())) {
          ReportError(error);
          continue;
        }
        code = GetToken(&token);
        if (code == ':') code = GetToken(&token);
      }
      if (code == TOKEN_EOF) return a.errors;
      if (code == TOKEN_EOL) {
        List(start);
        if (IsEndInstruction(remembered)) return a.errors;
        continue;
      }
      if (code != TOKEN_NAME) {
        ReportError(ERR_SYNTAX);
        continue;
      }
      row = FindInstruction(token.Text());
    }

    remembered = row;
    if (row == nullptr) {
      ReportError(ERR_SYNTAX);
      continue;
    }
    if (row->parser1 != nullptr) {
      if (int error = row->parser1(&a.operands.operand1)) {
        ReportError(error);
        continue;
      }
    }
    if (row->parser2 != nullptr) {
      if (GetToken(&token) != ',') {
        ReportError(ERR_SYNTAX);
        continue;
      }
      if (int error = row->parser2(&a.operands.operand2)) {
        ReportError(error);
        continue;
      }
    }
    if (int error = row->encoder(*row, a.operands)) {
      ReportError(error);
      continue;
    }
    if (GetToken(&token) != TOKEN_EOL) {
      ReportError(ERR_SYNTAX);
      continue;
    }
    List(start);
    if (IsEndInstruction(remembered)) return a.errors;
  }
}

}  // namespace nibl
