#include "assembler/labels.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "driver/driver.h"
#include "object/object.h"
#include "source/errors.h"

namespace nibl {
namespace {

// Each label and its name lie side by side in large chunks, and the hash
// table holds 8-byte references to them: a million labels cost a few dozen
// bytes each, a lookup touches one slot and one label, and nothing is freed
// before the run ends.
constexpr size_t kChunkSize = 256 * 1024;
constexpr size_t kUnit = alignof(Label);  // labels start on these
constexpr uint32_t kUnitsPerChunk = kChunkSize / kUnit;

struct Slot {
  uint32_t hash;
  uint32_t ref;  // 0: empty; else chunk * kUnitsPerChunk + unit + 1
};

struct LabelTable {
  Label* head = nullptr;
  Label* oldest = nullptr;
  Label* expected = nullptr;  // the label that pass 2 should meet next
  Label* current = nullptr;
  // Open addressing with linear probing; the size is a power of two and
  // at most three quarters full. The hash in the slot spares a visit to
  // every label that is probed past.
  std::vector<Slot> slots;
  size_t count = 0;
  std::vector<std::unique_ptr<char[]>> chunks;
  size_t used = kChunkSize;  // bytes used in the last chunk
};

LabelTable table;

inline Label* Resolve(uint32_t ref) {
  --ref;
  return reinterpret_cast<Label*>(table.chunks[ref / kUnitsPerChunk].get() +
                                  (ref % kUnitsPerChunk) * kUnit);
}

// Names are read eight bytes at a time with no call: the last bytes of one
// come from a load that ends at its end, overlapping the word before, and
// a name shorter than a word from two smaller loads. Every byte is in the
// result, and names of one length that give the same words are the same.
uint64_t Load8(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

uint64_t Load4(const char* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}

// The bytes of a name after its whole words, `left` of them, at `at`.
uint64_t Rest(std::string_view name, const char* at, size_t left) {
  if (name.size() >= 8) return Load8(name.data() + name.size() - 8);
  if (left >= 4) return Load4(at) | Load4(at + left - 4) << 32;
  if (left == 0) return 0;
  auto byte = [at](size_t i) {
    return static_cast<uint64_t>(static_cast<unsigned char>(at[i]));
  };
  return byte(0) | byte(left / 2) << 8 | byte(left - 1) << 16;
}

uint32_t Hash(std::string_view name) {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15u;
  const char* at = name.data();
  size_t left = name.size();
  uint64_t hash = left * kMix;
  for (; left >= 8; at += 8, left -= 8) {
    hash = (hash ^ Load8(at)) * kMix;
    hash ^= hash >> 32;
  }
  hash = (hash ^ Rest(name, at, left)) * kMix;
  // A product's low bits see only the low bits of its factors: the high
  // half is folded in and mixed once more.
  hash ^= hash >> 32;
  hash *= kMix;
  return static_cast<uint32_t>(hash >> 32);
}

bool SameName(const Label* label, std::string_view name) {
  if (label->length != name.size()) return false;
  const char* a = label->name;
  const char* b = name.data();
  size_t left = name.size();
  for (; left >= 8; a += 8, b += 8, left -= 8) {
    if (Load8(a) != Load8(b)) return false;
  }
  std::string_view own(label->name, label->length);
  return left == 0 || Rest(own, a, left) == Rest(name, b, left);
}

Slot* FindSlot(std::string_view name, uint32_t hash) {
  size_t mask = table.slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = table.slots[i];
    if (slot.ref == 0) return &slot;
    if (slot.hash == hash && SameName(Resolve(slot.ref), name)) return &slot;
  }
}

Label* LabelIn(const Slot* slot) {
  return slot == nullptr || slot->ref == 0 ? nullptr : Resolve(slot->ref);
}

bool Grow() {
  size_t size = table.slots.empty() ? 1024 : table.slots.size() * 2;
  std::vector<Slot> old;
  try {
    old.assign(size, Slot{0, 0});
  } catch (const std::bad_alloc&) {
    return false;
  }
  old.swap(table.slots);
  size_t mask = size - 1;
  for (const Slot& slot : old) {
    if (slot.ref == 0) continue;
    size_t i = slot.hash & mask;
    while (table.slots[i].ref != 0) i = (i + 1) & mask;
    table.slots[i] = slot;
  }
  return true;
}

// Room for a label followed by its NUL-terminated name; the label and its
// reference, or none.
Label* NewLabel(std::string_view name, uint32_t* ref) {
  size_t size = (sizeof(Label) + name.size() + 1 + kUnit - 1) & ~(kUnit - 1);
  if (kChunkSize - table.used < size) {
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kChunkSize]);
    if (!chunk) return nullptr;
    try {
      table.chunks.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    table.used = 0;
  }
  size_t chunk = table.chunks.size() - 1;
  char* at = table.chunks.back().get() + table.used;
  *ref = static_cast<uint32_t>(chunk * kUnitsPerChunk + table.used / kUnit + 1);
  auto* label = new (at) Label;
  char* copy = at + sizeof(Label);
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  label->name = copy;
  table.used += size;
  return label;
}

}  // namespace

Label* FindLabel(std::string_view name) {
  if (table.count == 0) return nullptr;
  return LabelIn(FindSlot(name, Hash(name)));
}

int DefineLabel(std::string_view name) {
  if (GetPass() != 1) {
    Label* label = table.expected;
    if (label == nullptr || !SameName(label, name)) {
      label = FindLabel(name);
      if (label == nullptr) return ERR_UNDEFINED;
    }
    table.expected = label->later;
    table.current = label;
    return ERR_NONE;
  }
  uint32_t hash = Hash(name);
  Slot* slot = table.count == 0 ? nullptr : FindSlot(name, hash);
  if (LabelIn(slot) != nullptr) return ERR_REDEFINED;
  if ((table.count + 1) * 4 > table.slots.size() * 3) {
    if (!Grow()) return ERR_NO_MEMORY;
    slot = nullptr;
  }
  uint32_t ref;
  Label* label = NewLabel(name, &ref);
  if (label == nullptr) return ERR_NO_MEMORY;
  label->next = table.head;
  label->later = nullptr;
  if (table.head != nullptr) table.head->later = label;
  if (table.oldest == nullptr) table.oldest = label;
  label->value = GetLocation();
  label->length = static_cast<uint32_t>(name.size());
  if (slot == nullptr) slot = FindSlot(name, hash);
  *slot = Slot{hash, ref};
  ++table.count;
  table.head = label;
  table.current = label;
  return ERR_NONE;
}

int GetLabelValue(std::string_view name, int32_t* value, bool strict) {
  if (!strict && GetPass() == 1) {
    *value = 0;
    return ERR_NONE;
  }
  Label* label = FindLabel(name);
  if (label == nullptr) return ERR_UNDEFINED;
  *value = label->value;
  return ERR_NONE;
}

int SetLabelValue(int32_t value) {
  if (table.current == nullptr) return ERR_SYNTAX;
  table.current->value = value;
  return ERR_NONE;
}

void ClearCurrentLabel() { table.current = nullptr; }

Label* GetCurrentLabel() { return table.current; }

Label* GetLabels() { return table.head; }

void RewindLabels() { table.expected = table.oldest; }

void ResetLabels() { table = LabelTable{}; }

}  // namespace nibl
