#include "disasm/disasm.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "assembler/instructions.h"
#include "driver/driver.h"

namespace nibl {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr size_t kMnemonicColumn = 8;
constexpr size_t kOperandColumn = 16;
constexpr size_t kCommentColumn = 32;

enum class Kind : uint8_t {
  kInstruction,
  kData,  // a nibble that starts no instruction and is not the fill
  kFill,  // a run of f that starts no instruction
};

// Why a nibble could not start its instruction.
enum class Refusal : uint8_t { kNone, kNoRoom, kOperand };

struct Statement {
  Kind kind;
  int32_t address;
  int32_t length;  // nibbles
  // The instruction, or the one whose code a data nibble is.
  const Instruction* row = nullptr;
  int32_t value = 0;  // the operand, or the data item
  Refusal refusal = Refusal::kNone;
};

const Instruction& Row(const char* name) { return *FindInstruction(name); }

// The instruction whose code nibble this is, or none.
const Instruction* RowOfCode(int32_t code) {
  for (const Instruction* row = InstructionTable; row->name != nullptr;
       ++row) {
    if (InstructionLength(*row) > 0 && row->code == code) return row;
  }
  return nullptr;
}

// The value that the row's parser takes and whose nibbles, as the encoder
// stores them (its low bits), are `nibbles`: the nibbles' own value, or
// that less one turn of them, for a range that runs below 0.
bool OperandOf(const Instruction& row, int32_t nibbles, int32_t bits,
               int32_t* value) {
  for (int32_t candidate : {nibbles, nibbles - (int32_t{1} << bits)}) {
    if (AcceptsOperand(row, candidate)) {
      *value = candidate;
      return true;
    }
  }
  return false;
}

Statement Decode(const Image& image, int32_t address) {
  Statement s{Kind::kData, address, 1};
  s.row = RowOfCode(image[address]);
  if (s.row != nullptr) {
    int32_t length = InstructionLength(*s.row);
    if (address + length > OBJECT_SIZE) {
      s.refusal = Refusal::kNoRoom;
    } else {
      int32_t nibbles = 0;
      for (int32_t i = 1; i < length; ++i) {
        nibbles = nibbles << 4 | image[address + i];
      }
      if (length == 1 ||
          OperandOf(*s.row, nibbles, 4 * (length - 1), &s.value)) {
        s.kind = Kind::kInstruction;
        s.length = length;
        return s;
      }
      s.refusal = Refusal::kOperand;
    }
  }
  if (image[address] == FILL_VALUE) {
    s.kind = Kind::kFill;
  } else if (!OperandOf(Row("dn"), image[address], 4, &s.value)) {
    // No dn item stores it either: AssemblesTo is left to say so.
    s.value = image[address];
  }
  return s;
}

std::string Hex(int32_t value) {
  return {kHexDigits[(value >> 4) & 15], kHexDigits[value & 15]};
}

// An address as an operand: a number must begin with a digit, and two
// digits always do.
std::string AddressOperand(int32_t value) { return Hex(value) + "h"; }

std::string Label(int32_t address) { return "l" + Hex(address); }

void PadTo(std::string* line, size_t column) {
  line->append(line->size() < column ? column - line->size() : 1, ' ');
}

void Line(std::string* out, const std::string& label, const char* mnemonic,
          const std::string& operand, const std::string& comment) {
  std::string line = label.empty() ? "" : label + ":";
  PadTo(&line, kMnemonicColumn);
  line += mnemonic;
  if (!operand.empty()) {
    PadTo(&line, kOperandColumn);
    line += operand;
  }
  PadTo(&line, kCommentColumn);
  line += "; " + comment + "\n";
  *out += line;
}

std::string Span(int32_t first, int32_t length) {
  std::string span = Hex(first) + "h";
  if (length > 1) span += " to " + Hex(first + length - 1) + "h";
  return span;
}

// A name as a comment may hold it: a control byte would end the comment
// or the source (1Ah ends the input), so it shows as "?".
std::string Printable(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown;
}

}  // namespace

std::string Disassemble(const Image& image, std::string_view name,
                        ImageKind kind) {
  std::vector<Statement> statements;
  std::array<bool, OBJECT_SIZE> starts{};
  for (int32_t address = 0; address < OBJECT_SIZE;) {
    Statement s = Decode(image, address);
    if (s.kind == Kind::kInstruction) starts[address] = true;
    if (s.kind == Kind::kFill && !statements.empty() &&
        statements.back().kind == Kind::kFill) {
      statements.back().length += s.length;
    } else {
      statements.push_back(s);
    }
    address += s.length;
  }

  std::array<bool, OBJECT_SIZE> labelled{};
  for (const Statement& s : statements) {
    if (s.kind == Kind::kInstruction &&
        RoleOfNibble(*s.row, 1) == NibbleRole::kAddressHigh &&
        s.value < OBJECT_SIZE && starts[s.value]) {
      labelled[s.value] = true;
    }
  }

  std::string out = "; Read back from " + Printable(name) + ", a " +
                    ImageKindName(kind) + ".\n" +
                    "; nibl assembles this source to the same " +
                    std::to_string(OBJECT_SIZE) + " nibbles.\n\n";
  // A run of f at the end is the fill that follows the last statement.
  int32_t end = OBJECT_SIZE;
  if (!statements.empty() && statements.back().kind == Kind::kFill) {
    end = statements.back().address;
    statements.pop_back();
  }
  for (const Statement& s : statements) {
    std::string where = Hex(s.address) + "h";
    if (s.kind == Kind::kFill) {
      // A run between statements is at most 95 long, which ds takes.
      Line(&out, "", Row("ds").name, std::to_string(s.length),
           Span(s.address, s.length) + ", left as f");
      continue;
    }
    if (s.kind == Kind::kData) {
      std::string why;
      if (s.refusal == Refusal::kNoRoom) {
        why = ", where " + std::string(s.row->name) + " does not fit";
      } else if (s.refusal == Refusal::kOperand) {
        why = ", as no " + std::string(s.row->name) + " stores";
        for (int32_t i = 0; i < InstructionLength(*s.row); ++i) {
          why += ' ';
          why += kHexDigits[image[s.address + i] & 15];
        }
      }
      Line(&out, "", Row("dn").name, std::to_string(s.value), where + why);
      continue;
    }
    std::string label = labelled[s.address] ? Label(s.address) : "";
    std::string operand;
    if (InstructionLength(*s.row) > 1) {
      switch (RoleOfNibble(*s.row, 1)) {
        case NibbleRole::kSubroutine:
          operand = CalNames[s.value];
          break;
        case NibbleRole::kAddressHigh:
          operand = s.value < OBJECT_SIZE && labelled[s.value]
                        ? Label(s.value)
                        : AddressOperand(s.value);
          break;
        default:
          operand = std::to_string(s.value);
          break;
      }
    }
    Line(&out, label, s.row->name, operand, where);
  }
  Line(&out, "", Row("end").name, "",
       end < OBJECT_SIZE ? Span(end, OBJECT_SIZE - end) + ", left as f"
                         : Hex(end) + "h");
  return out;
}

bool AssemblesTo(std::string_view text, const Image& image) {
  Assembly run = AssembleInMemory(text, "readback.asm");
  if (run.status != 0 || !run.messages.empty()) return false;
  ImageRead read = ReadDumpFile(run.dump);
  return read.ok && read.image == image;
}

}  // namespace nibl
