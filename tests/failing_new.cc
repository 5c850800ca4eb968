// The replacement operators behind FailingNew. They take their memory from
// malloc and give it back to free, in every form that nibl uses but the
// aligned ones, which only a table of millions of labels asks for and which
// keep the library's own pair.
#include "failing_new.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace nibl::test {
namespace {

struct Counter {
  bool active = false;
  long count = 0;
  long fail_at = 0;
  bool failed = false;
  std::size_t failed_size = 0;
};

Counter counter;

void* Allocate(std::size_t size) {
  if (counter.active && ++counter.count == counter.fail_at) {
    counter.failed = true;
    counter.failed_size = size;
    return nullptr;
  }
  return std::malloc(size != 0 ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

FailingNew::FailingNew(long fail_at) {
  if (counter.active) throw std::logic_error("FailingNew in FailingNew");
  counter = Counter{};
  counter.active = true;
  counter.fail_at = fail_at;
}

FailingNew::~FailingNew() { counter.active = false; }

long FailingNew::count() const { return counter.count; }

bool FailingNew::failed() const { return counter.failed; }

unsigned long FailingNew::failed_size() const { return counter.failed_size; }

}  // namespace nibl::test

void* operator new(std::size_t size) {
  return nibl::test::AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return nibl::test::AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return nibl::test::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return nibl::test::Allocate(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
