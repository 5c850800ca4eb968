#include "assembler/instructions.h"

#include <string_view>

#include "assembler/labels.h"
#include "driver/driver.h"
#include "expr/expr.h"
#include "object/object.h"
#include "source/errors.h"
#include "source/observer.h"
#include "source/source.h"

namespace nibl {
namespace {

// The parsers of cal and the dn encoder read their own tokens here.
TokenBuffer operand_token;

// Pass 1 reads forward references as 0, so the operands of jump and dn are
// only placeholders there; their range is tested in pass 2.
bool PlaceholderPass() { return GetPass() == 1; }

// An operand for an observer: where it begins, and what it came to or
// why it was refused. Each parser is built twice, and the one for passes
// that nobody watches holds none of this.
template <bool kObserved>
class OperandWatch {
 public:
  OperandWatch() {
    if constexpr (kObserved) mark_ = GetObserver()->Mark();
  }
  int Read(int32_t value) {
    if constexpr (kObserved) GetObserver()->OperandRead(mark_, value);
    return ERR_NONE;
  }
  int Refuse(int error, int32_t value) {
    if constexpr (kObserved) GetObserver()->FaultOver(mark_, value);
    return error;
  }

 private:
  size_t mark_ = 0;
};

// The values each kind of operand takes, one test for the parsers and for
// AcceptsOperand.
bool ImmediateInRange(int32_t value) { return value >= -15 && value <= 15; }

// One past the last nibble is a valid target.
bool JumpAddressInRange(int32_t value) {
  return value >= 0 && value <= OBJECT_SIZE;
}

bool AddressInRange(int32_t value) {
  return value >= 0 && value < OBJECT_SIZE;
}

// Defined after CalNames, whose length it reads.
bool SubroutineTaken(int32_t index);

// Only the low 16 bits count: 65535 passes as -1.
bool DataItemInRange(int32_t value) {
  auto low = static_cast<int16_t>(static_cast<uint16_t>(value));
  return low >= -15 && low <= 15;
}

template <bool kObserved>
int Immediate(int32_t* operand) {
  OperandWatch<kObserved> watch;
  if (int error = EvaluateExpression<kObserved>(operand, true)) return error;
  if (!ImmediateInRange(*operand)) {
    return watch.Refuse(ERR_OVERFLOW, *operand);
  }
  return watch.Read(*operand);
}

template <bool kObserved>
int JumpAddress(int32_t* operand) {
  OperandWatch<kObserved> watch;
  if (int error = EvaluateExpression<kObserved>(operand, false)) return error;
  if (!PlaceholderPass() && !JumpAddressInRange(*operand)) {
    return watch.Refuse(ERR_TOO_MANY, *operand);
  }
  return watch.Read(*operand);
}

template <bool kObserved>
int Address(int32_t* operand) {
  OperandWatch<kObserved> watch;
  if (int error = EvaluateExpression<kObserved>(operand, true)) return error;
  if (!AddressInRange(*operand)) {
    return watch.Refuse(ERR_TOO_MANY, *operand);
  }
  return watch.Read(*operand);
}

int ParseImmediate(int32_t* operand) {
  return GetObserver() == nullptr ? Immediate<false>(operand)
                                  : Immediate<true>(operand);
}

int ParseJumpAddress(int32_t* operand) {
  return GetObserver() == nullptr ? JumpAddress<false>(operand)
                                  : JumpAddress<true>(operand);
}

int ParseAddress(int32_t* operand) {
  return GetObserver() == nullptr ? Address<false>(operand)
                                  : Address<true>(operand);
}

int ParseSubroutine(int32_t* operand) {
  if (GetToken(&operand_token) != TOKEN_NAME) return ERR_OPERAND;
  if (PassObserver* observer = GetObserver()) {
    observer->Classify(TokenKind::kSubroutine);
  }
  for (int32_t i = 0; CalNames[i] != nullptr; ++i) {
    if (EqualsIgnoringCase(operand_token.Text(), CalNames[i])) {
      if (!SubroutineTaken(i)) return ERR_OPERAND;
      *operand = i;
      return ERR_NONE;
    }
  }
  return ERR_OPERAND;
}

int EncodeCode(const Instruction& row, const Operands&) {
  return PutNibble(row.code);
}

int EncodeCodeOperand(const Instruction& row, const Operands& operands) {
  if (int error = PutNibble(row.code)) return error;
  return PutNibble(operands.operand1);
}

int EncodeCodeAddress(const Instruction& row, const Operands& operands) {
  if (int error = PutNibble(row.code)) return error;
  return PutAddress(operands.operand1);
}

int EncodeOrg(const Instruction&, const Operands& operands) {
  return SetLocation(operands.operand1);
}

int EncodeEqu(const Instruction&, const Operands& operands) {
  return SetLabelValue(operands.operand1);
}

/* dn -> expr { "," expr } */
template <bool kObserved>
int DataNibbles() {
  for (;;) {
    int32_t value;
    OperandWatch<kObserved> watch;
    // Each item is stored before the next is read, so "$" in an item is
    // that item's own address.
    if (EvaluateExpression<kObserved>(&value, false) != ERR_NONE) {
      // Whatever the evaluator found is told as an operand error, at the
      // place where it found it.
      if constexpr (kObserved) GetObserver()->FaultAtToken();
      return ERR_OPERAND;
    }
    if (!PlaceholderPass() && !DataItemInRange(value)) {
      return watch.Refuse(ERR_OVERFLOW,
                          static_cast<int16_t>(static_cast<uint16_t>(value)));
    }
    if (int error = PutNibble(value)) return watch.Refuse(error, value);
    watch.Read(value);
    if (GetToken(&operand_token) != ',') {
      UngetToken();
      return ERR_NONE;
    }
  }
}

int EncodeDn(const Instruction&, const Operands&) {
  return GetObserver() == nullptr ? DataNibbles<false>() : DataNibbles<true>();
}

int EncodeDs(const Instruction&, const Operands& operands) {
  int error = ReserveObject(operands.operand1);
  if (error != ERR_NONE) {
    if (PassObserver* observer = GetObserver()) observer->FaultAtOperand();
  }
  return error;
}

int EncodeEnd(const Instruction&, const Operands&) { return ERR_NONE; }

}  // namespace

const char* const CalNames[] = {
    "rsto", "setr", "rstr", "inpt", "cmpl", "chng", "sift", "ends",  "errs",
    "shts", "lons", "sund", "timr", "dspr", "dem-", "dem+", nullptr,
};

constexpr Instruction InstructionTable[] = {
    {"ka", EncodeCode, 0x0, nullptr, nullptr},
    {"ao", EncodeCode, 0x1, nullptr, nullptr},
    {"ch", EncodeCode, 0x2, nullptr, nullptr},
    {"cy", EncodeCode, 0x3, nullptr, nullptr},
    {"am", EncodeCode, 0x4, nullptr, nullptr},
    {"ma", EncodeCode, 0x5, nullptr, nullptr},
    {"m+", EncodeCode, 0x6, nullptr, nullptr},
    {"m-", EncodeCode, 0x7, nullptr, nullptr},
    {"tia", EncodeCodeOperand, 0x8, ParseImmediate, nullptr},
    {"aia", EncodeCodeOperand, 0x9, ParseImmediate, nullptr},
    {"tiy", EncodeCodeOperand, 0xA, ParseImmediate, nullptr},
    {"aiy", EncodeCodeOperand, 0xB, ParseImmediate, nullptr},
    {"cia", EncodeCodeOperand, 0xC, ParseImmediate, nullptr},
    {"ciy", EncodeCodeOperand, 0xD, ParseImmediate, nullptr},
    {"cal", EncodeCodeOperand, 0xE, ParseSubroutine, nullptr},
    {"jump", EncodeCodeAddress, 0xF, ParseJumpAddress, nullptr},
    {"org", EncodeOrg, 0, ParseAddress, nullptr},
    {"equ", EncodeEqu, 0, ParseAddress, nullptr},
    {"dn", EncodeDn, 0, nullptr, nullptr},
    {"ds", EncodeDs, 0, ParseAddress, nullptr},
    {"end", EncodeEnd, 0, nullptr, nullptr},
    {nullptr, nullptr, 0, nullptr, nullptr},
};

namespace {

bool SubroutineTaken(int32_t index) {
  constexpr int32_t kCount = sizeof CalNames / sizeof CalNames[0] - 1;
  return index >= 0 && index < kCount && index != CAL_REFUSED;
}

constexpr bool SameName(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The sixteen instructions come first, each at the row of its code nibble,
// then the five directives, then the end row.
constexpr bool TableInOrder() {
  constexpr const char* kNames[] = {"ka",  "ao",  "ch",  "cy",   "am",  "ma",
                                    "m+",  "m-",  "tia", "aia",  "tiy", "aiy",
                                    "cia", "ciy", "cal", "jump", "org", "equ",
                                    "dn",  "ds",  "end"};
  for (int i = 0; i < INSTRUCTION_COUNT; ++i) {
    const Instruction& row = InstructionTable[i];
    if (row.name == nullptr || !SameName(row.name, kNames[i])) return false;
    if (row.code != (i < 16 ? i : 0) || row.encoder == nullptr) return false;
    if (row.parser2 != nullptr) return false;
  }
  return InstructionTable[INSTRUCTION_COUNT].name == nullptr;
}

static_assert(sizeof InstructionTable / sizeof InstructionTable[0] ==
              INSTRUCTION_COUNT + 1);
static_assert(TableInOrder());
static_assert(sizeof CalNames / sizeof CalNames[0] == 17);
static_assert(SameName(InstructionTable[END_ROW].name, "end"));

}  // namespace

namespace {

// Every mnemonic is at most four characters long, so a name folds into one
// 32-bit key. No other name can give the key of a mnemonic: bytes of a name
// never fold to 0.
constexpr size_t kMaxMnemonicLength = 4;

constexpr uint32_t Key(std::string_view name) {
  uint32_t key = 0;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    key = key << 8 | static_cast<unsigned char>(c);
  }
  return key;
}

constexpr bool AllShort() {
  for (int i = 0; i < INSTRUCTION_COUNT; ++i) {
    if (std::string_view(InstructionTable[i].name).size() >
        kMaxMnemonicLength) {
      return false;
    }
  }
  return true;
}
static_assert(AllShort());

// A perfect hash of the 21 keys: the top five bits of the key times this
// number differ for every mnemonic, so a lookup is one multiplication and
// one comparison instead of a scan of the table.
constexpr uint32_t kMultiplier = 0xb5d4ce45;
constexpr int kHashBits = 5;

constexpr uint32_t HashOf(uint32_t key) {
  return (key * kMultiplier) >> (32 - kHashBits);
}

struct HashSlot {
  uint32_t key;
  const Instruction* row;  // null in a slot that no mnemonic hashes to
};

struct HashTable {
  HashSlot slot[1 << kHashBits];
};

constexpr HashTable MakeHashTable() {
  HashTable table{};
  for (int i = 0; i < INSTRUCTION_COUNT; ++i) {
    uint32_t key = Key(InstructionTable[i].name);
    table.slot[HashOf(key)] = {key, &InstructionTable[i]};
  }
  return table;
}

constexpr HashTable kHashTable = MakeHashTable();

constexpr bool HashIsPerfect() {
  for (int i = 0; i < INSTRUCTION_COUNT; ++i) {
    const HashSlot& slot =
        kHashTable.slot[HashOf(Key(InstructionTable[i].name))];
    if (slot.row != &InstructionTable[i]) return false;
  }
  return true;
}
static_assert(HashIsPerfect());

}  // namespace

const Instruction* FindInstruction(std::string_view name) {
  if (name.empty() || name.size() > kMaxMnemonicLength) return nullptr;
  uint32_t key = Key(name);
  // A slot that no mnemonic hashes to has no row to give.
  const HashSlot& slot = kHashTable.slot[HashOf(key)];
  return slot.key == key ? slot.row : nullptr;
}

NibbleRole RoleOfNibble(const Instruction& row, int32_t index) {
  if (row.encoder == EncodeDn) return NibbleRole::kData;
  if (index == 0) return NibbleRole::kCode;
  if (row.encoder == EncodeCodeAddress) {
    return index == 1 ? NibbleRole::kAddressHigh : NibbleRole::kAddressLow;
  }
  return row.parser1 == ParseSubroutine ? NibbleRole::kSubroutine
                                        : NibbleRole::kOperand;
}

int32_t InstructionLength(const Instruction& row) {
  if (row.encoder == EncodeCode) return 1;
  if (row.encoder == EncodeCodeOperand) return 2;
  if (row.encoder == EncodeCodeAddress) return 3;
  return 0;
}

bool AcceptsOperand(const Instruction& row, int32_t value) {
  if (row.encoder == EncodeDn) return DataItemInRange(value);
  if (row.parser1 == ParseImmediate) return ImmediateInRange(value);
  if (row.parser1 == ParseJumpAddress) return JumpAddressInRange(value);
  if (row.parser1 == ParseAddress) return AddressInRange(value);
  if (row.parser1 == ParseSubroutine) return SubroutineTaken(value);
  return false;
}

bool IsEndInstruction(const Instruction* row) {
  return row == &InstructionTable[END_ROW];
}

}  // namespace nibl
