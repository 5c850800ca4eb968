// Reading a program back: the source of an image, which nibl assembles to
// exactly that image again.
//
// One sweep from 00h takes each nibble as the code of an instruction
// wherever the assembler could have stored that instruction there: it fits
// before 60h and its operand is one that the instruction's parser takes.
// Nothing is guessed from what the instructions would do when run. A nibble
// f that starts no instruction is left to the fill of a fresh image: `ds`
// between statements, nothing after the last one. Any other nibble that
// starts no instruction is written as `dn`. Every encoding, name and range
// comes from the assembler's own instruction table, so the source stores
// what the image holds by construction; AssemblesTo checks that it does.
//
// The source is laid out as the formatter lays out lines: a label of the
// form l0a at each jump target that starts an instruction of the sweep
// (any other target stays a number), the mnemonic at column 8, the operand
// at 16 and a comment at 32 that gives the line's address. Operands and
// data are written as the nibble values 0 to 15 that the listing and the
// files show, in decimal, the subroutine of cal by its name and a jump
// target without a label in hexadecimal.
#ifndef NIBL_DISASM_DISASM_H_
#define NIBL_DISASM_DISASM_H_

#include <string>
#include <string_view>

#include "object/image_files.h"

namespace nibl {

// The source of the image, with a header that names the file it was read
// from (`name` as given, and its kind).
std::string Disassemble(const Image& image, std::string_view name,
                        ImageKind kind);

// True when the text assembles without a message to exactly the image.
// It runs the assembler in memory, which resets every module first.
bool AssemblesTo(std::string_view text, const Image& image);

}  // namespace nibl

#endif  // NIBL_DISASM_DISASM_H_
