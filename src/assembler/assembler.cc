#include "assembler/assembler.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "assembler/instructions.h"
#include "assembler/labels.h"
#include "driver/driver.h"
#include "object/object.h"
#include "source/errors.h"
#include "source/observer.h"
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
  Sink* listing = nullptr;
  Sink* messages = nullptr;  // none: standard error
  std::vector<LineError>* error_list = nullptr;
  std::vector<ListedLine>* listed = nullptr;
  // Set once a line error waits in the message sink's buffer: it must reach
  // the screen before the next listing line does.
  bool error_pending = false;
  TokenBuffer token;
  Operands operands;
};

AssemblerState assembler;

Sink* MessageSink() {
  static FileSink standard_error(stderr);
  return assembler.messages != nullptr ? assembler.messages : &standard_error;
}

template <bool kObserved>
[[gnu::always_inline]] inline void List(int32_t start) {
  if constexpr (kObserved) {
    GetObserver()->StatementDone(start,
                                 HasEmitted() ? GetLocation() - start : 0);
  }
  if (assembler.listing == nullptr) return;
  if (assembler.error_pending) {
    MessageSink()->Flush();
    assembler.error_pending = false;
  }
  ListLine(start, assembler.listing);
  if (assembler.listed != nullptr) {
    int32_t count = HasEmitted() ? GetLocation() - start : 0;
    assembler.listed->push_back({GetLineNumber(), start, count});
  }
}

}  // namespace

const char* ErrorMessage(int code) {
  if (code < 0 || code > ERR_DIVIDE) code = ERR_NONE;
  return kMessages[code];
}

namespace {

// Appends `text` at `at` and returns the end.
char* Append(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// ": Line N: Message.\n" at `at`, N as printf's %d gives it; returns the
// end. The longest message and number take 43 bytes.
constexpr size_t kTailSize = 64;

char* AppendTail(char* at, int32_t line, const char* message) {
  at = Append(at, ": Line ");
  int64_t n = line;
  if (n < 0) {
    *at++ = '-';
    n = -n;
  }
  char digits[16];
  char* d = digits + sizeof digits;
  do {
    *--d = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  at = Append(at, {d, static_cast<size_t>(digits + sizeof digits - d)});
  at = Append(at, ": ");
  at = Append(at, message);
  return Append(at, ".\n");
}

}  // namespace

void ReportError(int code) {
  AssemblerState& a = assembler;
  if (a.listing != nullptr) a.listing->Flush();
  int32_t line = GetLineNumber();
  // Built in arrays, so that a report needs no memory of its own, and
  // handed on in one write unless the source's name is very long.
  char tail[kTailSize];
  std::string_view tail_text(
      tail,
      static_cast<size_t>(AppendTail(tail, line, ErrorMessage(code)) - tail));
  std::string_view program = GetProgramName();
  std::string_view source = GetSourceName();
  Sink* messages = MessageSink();
  char whole[256];
  PassObserver* observer = GetObserver();
  if (program.size() + 2 + source.size() + tail_text.size() <= sizeof whole) {
    char* at = Append(whole, program);
    at = Append(at, ": ");
    at = Append(at, source);
    at = Append(at, tail_text);
    std::string_view message(whole, static_cast<size_t>(at - whole));
    messages->Write(message);
    if (observer != nullptr) observer->ErrorReported(code, line, message);
  } else {
    messages->Write(program);
    messages->Write(": ");
    messages->Write(source);
    messages->Write(tail_text);
    if (observer != nullptr) {
      // Only a caller that watches pays for the message held whole.
      std::string message(program);
      message.append(": ").append(source).append(tail_text);
      observer->ErrorReported(code, line, message);
    }
  }
  a.error_pending = true;
  ++a.errors;
  if (a.error_list != nullptr) a.error_list->push_back({GetPass(), line, code});
  DiscardLine();
}

void SetMessageSink(Sink* messages) { assembler.messages = messages; }

void SetRecords(std::vector<LineError>* errors,
                std::vector<ListedLine>* listed) {
  assembler.error_list = errors;
  assembler.listed = listed;
}

void ResetAssembler() { assembler = AssemblerState{}; }

namespace {

// Built twice: once for the passes that nobody watches, which never look
// for an observer, and once for those that the language service watches.
template <bool kObserved>
int AssembleLines() {
  AssemblerState& a = assembler;
  PassObserver* observer = kObserved ? GetObserver() : nullptr;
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
    if constexpr (kObserved) observer->StatementBegun(start);
    int32_t code = GetToken(&token);
    const Instruction* row = nullptr;

    if (code == TOKEN_NAME) row = FindInstruction(token.Text());
    if (row == nullptr) {
      if (code == TOKEN_NAME) {
        if constexpr (kObserved) observer->Classify(TokenKind::kLabelDefinition);
        if (int error = DefineLabel(token.Text())) {
          ReportError(error);
          continue;
        }
        code = GetToken(&token);
        if (code == ':') code = GetToken(&token);
      }
      if (code == TOKEN_EOF) return a.errors;
      if (code == TOKEN_NO_MEMORY) {
        ReportError(ERR_NO_MEMORY);
        continue;
      }
      if (code == TOKEN_EOL) {
        List<kObserved>(start);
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
    if constexpr (kObserved) observer->InstructionFound(*row);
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
      if constexpr (kObserved) observer->FaultAtInstruction();
      ReportError(error);
      continue;
    }
    if (GetToken(&token) != TOKEN_EOL) {
      ReportError(ERR_SYNTAX);
      continue;
    }
    List<kObserved>(start);
    if (IsEndInstruction(remembered)) return a.errors;
  }
}

}  // namespace

int AssembleSource(Sink* listing) {
  AssemblerState& a = assembler;
  a.errors = 0;
  RewindLabels();
  // A line at a time, the listing would cost a call into stdio per line:
  // it is gathered here and handed on in large writes.
  GatheringSink gathered(listing);
  struct Detach {
    ~Detach() { assembler.listing = nullptr; }
  } detach;
  a.listing = listing != nullptr ? &gathered : nullptr;
  int errors = GetObserver() != nullptr ? AssembleLines<true>()
                                        : AssembleLines<false>();
  // Handed on here, not left to the destructor: a sink that cannot take
  // the rest must fail the pass, where the destructor would drop it.
  gathered.Drain();
  return errors;
}

}  // namespace nibl
