// The label table: every label that pass 1 defines, with its value, and the
// current label of the line being assembled. Filled in pass 1, read in
// pass 2, kept for the whole run.
#ifndef NIBL_ASSEMBLER_LABELS_H_
#define NIBL_ASSEMBLER_LABELS_H_

#include <cstdint>
#include <string_view>

namespace nibl {

struct Label {
  Label* next;       // the next older label
  const char* name;  // the label's own NUL-terminated copy
  int32_t value;
  uint32_t length;
  Label* later;  // the next newer label
};

// The label of exactly this name, case included, or none.
Label* FindLabel(std::string_view name);
// Pass 1 defines the label at the location counter; pass 2 finds it. Either
// way it becomes the current label.
int DefineLabel(std::string_view name);
// With strict clear, pass 1 reads every label as 0 without looking it up.
int GetLabelValue(std::string_view name, int32_t* value, bool strict);
// Gives the current label a value (equ); ERR_SYNTAX when the line has none.
int SetLabelValue(int32_t value);
void ClearCurrentLabel();
Label* GetCurrentLabel();
// Labels, newest first.
Label* GetLabels();
// Called as each pass begins: pass 2 meets the labels in the order pass 1
// defined them, and finds each one by walking that order instead of
// searching the table.
void RewindLabels();
// Frees every label, for tests and the fuzz target between sources.
void ResetLabels();

}  // namespace nibl

#endif  // NIBL_ASSEMBLER_LABELS_H_
