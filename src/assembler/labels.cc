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

uint32_t Hash(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  // Fold the high bits in: the mask below keeps only the low ones.
  return hash ^ (hash >> 15);
}

Slot* FindSlot(std::string_view name, uint32_t hash) {
  size_t mask = table.slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = table.slots[i];
    if (slot.ref == 0) return &slot;
    if (slot.hash == hash) {
      const Label* label = Resolve(slot.ref);
      if (label->length == name.size() &&
          std::memcmp(label->name, name.data(), name.size()) == 0) {
        return &slot;
      }
    }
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
    if (label == nullptr || label->length != name.size() ||
        std::memcmp(label->name, name.data(), name.size()) != 0) {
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
