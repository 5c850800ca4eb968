" Vim syntax file
" Language:	nibl, assembly for the Tetrabit 4-bit computer
" Installed with nibl; the words are those of nibl's own tables, and a test
" of nibl checks that this file knows each of them and no other.

if exists("b:current_syntax")
  finish
endif

let s:cpo_save = &cpo
set cpo&vim

" Mnemonics, directives and the names after cal ignore case; labels do not,
" but their patterns spell out both cases.
syn case ignore
" A name runs on over "+" and "-": m+, dem- and x+1 are each one word.
syn iskeyword a-z,A-Z,48-57,_,43,45

" A keyword wins over a match that starts at the same place, so a mnemonic
" at the start of a line is never taken for a label. nibl reads a line in
" pieces of 127 characters, so a label begins within them, and the look
" back is no longer.
syn match niblLabel /\%(^\s*\)\@127<=\%([a-fA-F][A-Za-z0-9_+-]\@!\)\@![A-Za-z_][A-Za-z0-9_+-]*:\=/

syn keyword niblInstruction ka ao ch cy am ma m+ m- tia aia tiy aiy cia ciy jump
      \ nextgroup=niblOperands skipwhite
syn keyword niblInstruction cal
      \ nextgroup=niblSubroutine,niblRefused,niblOperands skipwhite
syn keyword niblDirective org equ dn ds end nextgroup=niblOperands skipwhite

syn keyword niblSubroutine contained rsto setr rstr cmpl chng sift ends errs
      \ shts lons sund timr dspr dem- dem+
" nibl refuses this name after cal.
syn keyword niblRefused contained inpt

" The operands run to the comment. Names are matched whole first, so the
" "+" in x+1 is no operator and the digit no number.
syn match niblOperands /[^; \t][^;]*/ contained
      \ contains=niblName,niblFunction,niblNumber,niblLocation,niblOperator
syn match niblName /[A-Za-z_][A-Za-z0-9_+-]*/ contained
syn keyword niblFunction contained hinibble lonibble
" A digit followed by hexadecimal digits is one number, malformed unless it
" is all decimal or ends in h; a single letter a to f is a number too.
syn match niblMalformed /\d[0-9A-Fa-f]*/ contained
syn match niblNumber /\d\+[0-9A-Fa-f]\@!/ contained
syn match niblNumber /\d[0-9A-Fa-f]*[hH]/ contained
syn match niblNumber /[a-fA-F][A-Za-z0-9_+-]\@!/ contained
syn match niblLocation /\$/ contained
syn match niblOperator "[-+*/%]" contained

syn match niblComment /;.*/ contains=@Spell

hi def link niblComment Comment
" Vim's Label is a Statement, which would colour a label as its mnemonic.
hi def link niblLabel Identifier
hi def link niblInstruction Statement
hi def link niblDirective PreProc
hi def link niblSubroutine Function
hi def link niblRefused Error
hi def link niblFunction Function
hi def link niblNumber Number
hi def link niblLocation Special
hi def link niblOperator Operator

let b:current_syntax = "nibl"

let &cpo = s:cpo_save
unlet s:cpo_save
