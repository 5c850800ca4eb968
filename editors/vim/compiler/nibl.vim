" Vim compiler file
" Compiler:	nibl, the Tetrabit assembler

if exists("current_compiler")
  finish
endif
let current_compiler = "nibl"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

let s:cpo_save = &cpo
set cpo&vim

" nibl reads its options only before the source name: ":make -ds" puts them
" there.
CompilerSet makeprg=nibl\ $*\ %:S
" A faulty line reads "nibl: FILE: Line N: Message.". Vim reads the listing
" from the same pipe, so its lines, which begin with a blank or with an
" address and a colon, are dropped; any other message stays as text.
CompilerSet errorformat=nibl:\ %f:\ Line\ %l:\ %m.,%-G\ %.%#,%-G%\\x%\\x:%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
