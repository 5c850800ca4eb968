#include "assembler/labels.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "assembler/instructions.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "object/object.h"
#include "source/errors.h"
#include "source/source.h"

namespace nibl {
namespace {

// Each label and its name lie side by side in large chunks, and the hash
// table holds 8-byte references to them: a million labels cost a few dozen
// bytes each, a lookup touches one slot and one label, and nothing is freed
// before the run ends.
constexpr size_t kUnit = alignof(Label);  // labels start on these
// Chunks start small, so that a small program costs no call to the system
// for one, and double up to this size.
constexpr size_t kFirstChunk = 16 * 1024;
constexpr size_t kSmallChunk = 256 * 1024;
// Past 8 MB of labels (170,000 or so), chunks are large pages: the address
// cache of small pages covers about that much, so with more labels a lookup
// waits on the translation of their addresses as much as on the memory; and
// a large page more or less is a small share of what they take.
constexpr size_t kSmallChunkBytes = 8 * 1024 * 1024;
constexpr uint32_t kUnitsPerChunk = LARGE_PAGE / kUnit;
constexpr size_t kMostChunks = std::numeric_limits<uint32_t>::max() / kUnitsPerChunk;

// The size of the chunk that follows `chunks` small ones. The shift is
// bounded: past the doublings it would leave a 32-bit size, and wrap to 0.
size_t SmallChunkSize(size_t chunks) {
  size_t size = kFirstChunk;
  for (; chunks > 0 && size < kSmallChunk; --chunks) size *= 2;
  return std::min(size, kSmallChunk);
}

// A block from the allocator; a large one, of whole large pages, is aligned
// to them and advised onto them.
struct BlockDeleter {
  bool large;
  void operator()(char* block) const {
    if (large) {
      ::operator delete(block, std::align_val_t(LARGE_PAGE));
    } else {
      ::operator delete(block);
    }
  }
};
using Block = std::unique_ptr<char, BlockDeleter>;

Block NewBlock(size_t size, bool large) {
  void* block =
      large ? ::operator new(size, std::align_val_t(LARGE_PAGE), std::nothrow)
            : ::operator new(size, std::nothrow);
  if (block != nullptr && large) AdviseLargePages(block, size);
  return Block(static_cast<char*>(block), BlockDeleter{large});
}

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
  Block slot_block{nullptr, {false}};
  Slot* slots = nullptr;
  size_t size = 0;  // slots
  size_t count = 0;
  std::vector<Block> chunks;
  size_t chunk_bytes = 0;  // in all of them
  size_t chunk_size = 0;   // of the last chunk
  size_t used = 0;         // bytes used in the last chunk
};

LabelTable table;

inline Label* Resolve(uint32_t ref) {
  --ref;
  return reinterpret_cast<Label*>(table.chunks[ref / kUnitsPerChunk].get() +
                                  (ref % kUnitsPerChunk) * kUnit);
}

// Names are read eight bytes at a time with no call: the last bytes of one
// come from a load that ends at its end, overlapping the word before, and
// a name shorter than a word from smaller loads. Every byte is in the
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
  size_t mask = table.size - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = table.slots[i];
    if (slot.ref == 0) return &slot;
    if (slot.hash == hash && SameName(Resolve(slot.ref), name)) return &slot;
  }
}

// From a million slots on (8 MB of them, and their labels several times
// that), the table is far larger than the caches and a lookup waits on
// memory twice: for its slot, then for its label. So the names of the lines
// ahead are read in batches: the slots of a batch are asked for at once, and
// when the next batch comes, those slots are read and the labels they lead
// to asked for in turn; the waits overlap, and are over before the lookups
// come. A smaller table is mostly in the caches, and reading ahead would
// cost more than it saves.
constexpr size_t kFetchFrom = 1024 * 1024;
constexpr size_t kBatch = 64;

struct Ahead {
  NameAhead names[kBatch];
  uint32_t hashes[kBatch];  // of the batch whose slots were asked for
  size_t count = 0;
};

Ahead ahead;

// Names that no lookup will come for: the mnemonics and the nibble
// functions, and in pass 2 the labels that lines define, which pass 2
// meets in order without a lookup.
bool Wanted(const NameAhead& name) {
  if (name.first && GetPass() != 1) return false;
  if (FindInstruction(name.text) != nullptr) return false;
  return !EqualsIgnoringCase(name.text, "hinibble") &&
         !EqualsIgnoringCase(name.text, "lonibble");
}

void FetchAhead() {
  if (table.size < kFetchFrom) return;
  size_t peeked = PeekNames(ahead.names, kBatch);
  if (peeked == 0) return;
  size_t mask = table.size - 1;
  for (size_t k = 0; k < ahead.count; ++k) {
    uint32_t hash = ahead.hashes[k];
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = table.slots[i];
      if (slot.ref == 0) break;
      if (slot.hash == hash) {
        // The label's name may run into the next cache line.
        const char* label = reinterpret_cast<const char*>(Resolve(slot.ref));
        __builtin_prefetch(label);
        __builtin_prefetch(label + sizeof(Label) + 8);
        break;
      }
    }
  }
  size_t count = 0;
  for (size_t k = 0; k < peeked; ++k) {
    if (!Wanted(ahead.names[k])) continue;
    uint32_t hash = Hash(ahead.names[k].text);
    __builtin_prefetch(&table.slots[hash & mask]);
    ahead.hashes[count++] = hash;
  }
  ahead.count = count;
}

Label* LabelIn(const Slot* slot) {
  return slot == nullptr || slot->ref == 0 ? nullptr : Resolve(slot->ref);
}

bool Grow() {
  // A table that could not be sized without wrapping, as a 32-bit size can,
  // is one that memory cannot hold.
  constexpr size_t kMostSlots =
      (std::numeric_limits<size_t>::max() / sizeof(Slot) + 1) / 2;
  if (table.size >= kMostSlots) return false;
  size_t size = table.size == 0 ? 1024 : table.size * 2;
  size_t bytes = size * sizeof(Slot);
  // From 2 MB on, the table is a whole number of large pages.
  Block block = NewBlock(bytes, bytes % LARGE_PAGE == 0);
  if (!block) return false;
  auto* slots = reinterpret_cast<Slot*>(block.get());
  std::fill(slots, slots + size, Slot{0, 0});
  size_t mask = size - 1;
  for (size_t k = 0; k < table.size; ++k) {
    const Slot& slot = table.slots[k];
    if (slot.ref == 0) continue;
    size_t i = slot.hash & mask;
    while (slots[i].ref != 0) i = (i + 1) & mask;
    slots[i] = slot;
  }
  table.slot_block = std::move(block);
  table.slots = slots;
  table.size = size;
  return true;
}

// Room for a label followed by its NUL-terminated name; the label and its
// reference, or none.
Label* NewLabel(std::string_view name, uint32_t* ref) {
  size_t size = (sizeof(Label) + name.size() + 1 + kUnit - 1) & ~(kUnit - 1);
  if (table.chunk_size - table.used < size) {
    // A reference holds the chunk's number in 32 bits with the unit.
    if (table.chunks.size() >= kMostChunks) return nullptr;
    bool large = table.chunk_bytes >= kSmallChunkBytes;
    size_t chunk_size = large ? LARGE_PAGE : SmallChunkSize(table.chunks.size());
    Block chunk = NewBlock(chunk_size, large);
    if (!chunk) return nullptr;
    try {
      table.chunks.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    table.chunk_size = chunk_size;
    table.chunk_bytes += chunk_size;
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
  FetchAhead();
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
  FetchAhead();
  uint32_t hash = Hash(name);
  Slot* slot = table.count == 0 ? nullptr : FindSlot(name, hash);
  if (LabelIn(slot) != nullptr) return ERR_REDEFINED;
  if (table.count + 1 > table.size / 4 * 3) {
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

void ResetLabels() {
  table = LabelTable{};
  ahead.count = 0;
}

}  // namespace nibl
