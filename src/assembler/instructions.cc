#include "assembler/instructions.h"

#include <cstring>

namespace nibl {
namespace {

bool EqualsIgnoringCase(std::string_view name, const char* lower) {
  size_t i = 0;
  for (; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower[i] == '\0' || c != lower[i]) return false;
  }
  return lower[i] == '\0';
}

}  // namespace

const Instruction InstructionTable[] = {
    {nullptr, nullptr, 0, nullptr, nullptr},
};

const Instruction* FindInstruction(std::string_view name) {
  for (const Instruction* row = InstructionTable; row->name != nullptr; ++row) {
    if (EqualsIgnoringCase(name, row->name)) return row;
  }
  return nullptr;
}

bool IsEndInstruction(const Instruction* row) {
  return row != nullptr && std::strcmp(row->name, "end") == 0;
}

}  // namespace nibl
