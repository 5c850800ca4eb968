// Allocations that fail on purpose, for the in-process tests: the unit
// tests' program replaces the global operator new and delete (as any
// program may), counts each allocation made while a FailingNew is in scope,
// and makes the one of a given number fail as if memory had run out. The
// code under test is linked into that program, so its every `new`, the
// standard library's containers and strings included, is counted.
#ifndef NIBL_TESTS_FAILING_NEW_H_
#define NIBL_TESTS_FAILING_NEW_H_

namespace nibl::test {

class FailingNew {
 public:
  // The allocation numbered `fail_at`, counting from 1, fails; 0 fails none
  // and only counts. One at a time.
  explicit FailingNew(long fail_at);
  ~FailingNew();
  FailingNew(const FailingNew&) = delete;
  FailingNew& operator=(const FailingNew&) = delete;

  // Allocations so far in this scope, the failed one included.
  long count() const;
  bool failed() const;
  // The size asked for by the allocation that failed.
  unsigned long failed_size() const;
};

}  // namespace nibl::test

#endif  // NIBL_TESTS_FAILING_NEW_H_
