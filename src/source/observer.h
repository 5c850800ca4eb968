// What the passes tell a caller that watches them. The language service
// learns each token's place and part from the very passes that assemble, so
// it never reads a line by a grammar of its own. With no observer attached
// the passes call none of this: the scanner, the statement loop and the
// expression evaluator each have a path that does not look.
#ifndef NIBL_SOURCE_OBSERVER_H_
#define NIBL_SOURCE_OBSERVER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nibl {

struct Instruction;

// The part a token plays. Numbers, "$" and the operator characters are
// known by their token alone; a name's part is told by what took it.
enum class TokenKind : uint8_t {
  kOther,  // a name nothing took, or a character no statement takes
  kLabelDefinition,
  kLabelReference,
  kMnemonic,
  kDirective,
  kSubroutine,      // the name after cal
  kNibbleFunction,  // hinibble and lonibble
  kNumber,          // malformed numbers too
  kOperator,        // + - * / % ( ) , :
  kLocation,        // $
  kComment,
};

class PassObserver {
 public:
  virtual ~PassObserver() = default;

  // Source reader. A token was read from line `line`: its code and the
  // columns it takes, the end excluded. A token read again after a step
  // back is told again. The end of a line is told as an empty span right
  // after the line's last token; the end of the input with an empty one.
  virtual void TokenRead(int32_t line, int32_t code, size_t begin,
                         size_t end) = 0;
  // A comment, from its ';' to the line end. It may be told twice.
  virtual void CommentRead(int32_t line, size_t begin, size_t end) = 0;

  // Statement loop. A statement begins with the counter at `address`.
  virtual void StatementBegun(int32_t address) = 0;
  // The last token read plays this part.
  virtual void Classify(TokenKind kind) = 0;
  // The last token read names this row of the instruction table.
  virtual void InstructionFound(const Instruction& row) = 0;
  // The statement reached its listing with `count` nibbles stored from its
  // start address; in pass 2 the image still holds them.
  virtual void StatementDone(int32_t address, int32_t count) = 0;
  // A line error was reported with this message, line end included.
  virtual void ErrorReported(int code, int32_t line,
                             std::string_view message) = 0;

  // Operands. The number of tokens the line has read so far: the mark of
  // the operand that the next token begins.
  virtual size_t Mark() = 0;
  // An operand that began at `mark` came to `value`; it ends before the
  // token in hand, which follows it.
  virtual void OperandRead(size_t mark, int32_t value) = 0;

  // Where the line error about to be reported was found. The first place
  // told for a statement holds: the deepest failure tells first. Without
  // any, the error is at the last token read.
  virtual void FaultOver(size_t mark, int32_t value) = 0;  // an operand
  virtual void FaultAtOperand() = 0;      // the last operand read whole
  virtual void FaultAtToken() = 0;        // the last token read
  virtual void FaultAtInstruction() = 0;  // the statement's mnemonic
};

// The observer of the passes that run from now on, or none.
void SetObserver(PassObserver* observer);

// Asked where a pass begins, an operand is parsed or an error reported, so
// it is read in place: a call for it would cost more than the question.
extern PassObserver* observer_of_passes;
inline PassObserver* GetObserver() { return observer_of_passes; }

}  // namespace nibl

#endif  // NIBL_SOURCE_OBSERVER_H_
