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

// Labels and their names live in large chunks: a million labels cost a few
// dozen bytes each, and nothing is freed before the run ends.
constexpr size_t kLabelsPerChunk = 4096;
constexpr size_t kNameChunkSize = 64 * 1024;

struct LabelTable {
  Label* head = nullptr;
  Label* current = nullptr;
  // Open addressing with linear probing; the size is a power of two and
  // never more than half full.
  std::vector<Label*> slots;
  size_t count = 0;
  std::vector<std::unique_ptr<Label[]>> label_chunks;
  size_t labels_left = 0;
  std::vector<std::unique_ptr<char[]>> name_chunks;
  size_t name_left = 0;
  char* name_next = nullptr;
};

LabelTable table;

uint32_t Hash(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

Label** FindSlot(std::string_view name, uint32_t hash) {
  size_t mask = table.slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Label* label = table.slots[i];
    if (label == nullptr ||
        (label->hash == hash && label->length == name.size() &&
         std::memcmp(label->name, name.data(), name.size()) == 0)) {
      return &table.slots[i];
    }
  }
}

bool Grow() {
  size_t size = table.slots.empty() ? 1024 : table.slots.size() * 2;
  std::vector<Label*> old;
  try {
    old.assign(size, nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  old.swap(table.slots);
  size_t mask = size - 1;
  for (Label* label : old) {
    if (label == nullptr) continue;
    size_t i = label->hash & mask;
    while (table.slots[i] != nullptr) i = (i + 1) & mask;
    table.slots[i] = label;
  }
  return true;
}

Label* NewLabel() {
  if (table.labels_left == 0) {
    std::unique_ptr<Label[]> chunk(new (std::nothrow) Label[kLabelsPerChunk]);
    if (!chunk) return nullptr;
    try {
      table.label_chunks.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    table.labels_left = kLabelsPerChunk;
  }
  --table.labels_left;
  return &table.label_chunks.back()[kLabelsPerChunk - 1 - table.labels_left];
}

const char* CopyName(std::string_view name) {
  size_t size = name.size() + 1;
  if (table.name_left < size) {
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kNameChunkSize]);
    if (!chunk) return nullptr;
    try {
      table.name_chunks.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    table.name_next = table.name_chunks.back().get();
    table.name_left = kNameChunkSize;
  }
  char* copy = table.name_next;
  std::memcpy(copy, name.data(), name.size());
  copy[name.size()] = '\0';
  table.name_next += size;
  table.name_left -= size;
  return copy;
}

}  // namespace

Label* FindLabel(std::string_view name) {
  if (table.count == 0) return nullptr;
  return *FindSlot(name, Hash(name));
}

int DefineLabel(std::string_view name) {
  uint32_t hash = Hash(name);
  if (GetPass() != 1) {
    Label* label = table.count == 0 ? nullptr : *FindSlot(name, hash);
    if (label == nullptr) return ERR_UNDEFINED;
    table.current = label;
    return ERR_NONE;
  }
  if (table.count != 0 && *FindSlot(name, hash) != nullptr) {
    return ERR_REDEFINED;
  }
  if ((table.count + 1) * 2 > table.slots.size() && !Grow()) {
    return ERR_NO_MEMORY;
  }
  // Reserve the name before the node so that a failure adds nothing.
  const char* copy = CopyName(name);
  if (copy == nullptr) return ERR_NO_MEMORY;
  Label* label = NewLabel();
  if (label == nullptr) return ERR_NO_MEMORY;
  *label = Label{table.head, copy, GetLocation(), hash,
                 static_cast<uint32_t>(name.size())};
  *FindSlot(name, hash) = label;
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

void ResetLabels() { table = LabelTable{}; }

}  // namespace nibl
