" Run by editors/test.sh in Vim with ALE, in batch mode: ALE runs nibl-lsp
" from the PATH through nibl's linter file, and the location list gets its
" diagnostics as the text is typed, without a save. test.sh compares them
" with what nibl prints for the same text.
"
" Environment: NIBL_EDITORS is editors/ of the source tree, NIBL_WORK the
" directory of the cases, NIBL_TAG names the result files. NIBL_RTP=no
" leaves the runtime path alone, for a test of an installed layout. The
" case, lsp-case in NIBL_WORK, says what to type.

set nocompatible
let s:work = $NIBL_WORK
let s:tag = $NIBL_TAG

function! s:Case() abort
  let case = {}
  for line in readfile(s:work . '/lsp-case')
    let words = split(line, ' ')
    let case[words[0]] = words[1:]
  endfor
  return case
endfunction

" The errors of the location list as LINE|MESSAGE; the server also hints
" at labels that no line names. Only the message's first line is nibl's.
function! s:Errors() abort
  let out = []
  for e in getloclist(0)
    if e.type ==# 'E'
      call add(out, [e.lnum, split(e.text, "\n")[0]])
    endif
  endfor
  return map(sort(out, {x, y -> x[0] - y[0]}), 'v:val[0] . "|" . v:val[1]')
endfunction

function! s:Wait(what, condition) abort
  for i in range(500)
    if eval(a:condition)
      return
    endif
    sleep 20m
  endfor
  throw 'no ' . a:what . ' in 10 s'
endfunction

function! s:Run() abort
  let case = s:Case()
  let source = case.source[0]
  execute 'edit' fnameescape(source)
  if &filetype !=# 'nibl'
    throw source . ' is ' . &filetype
  endif
  let on_disk = readfile(source)
  execute 'normal!' case.type[0] . 'GO' . join(case.type[1:], ' ')
  ALELint
  call s:Wait('diagnostics after typing', '!empty(s:Errors())')
  call writefile(s:Errors(), s:work . '/typed.' . s:tag)
  if !&modified || readfile(source) != on_disk
    throw 'the typed text was saved'
  endif
  silent undo
  ALELint
  call s:Wait('diagnostics after the undo', 'empty(s:Errors())')
endfunction

execute 'cd' fnameescape(s:work)
if $NIBL_RTP !=# 'no'
  let &runtimepath = $NIBL_EDITORS . '/vim,' . &runtimepath
endif
silent! packadd ale
filetype plugin on
syntax on
if !exists(':ALELint')
  call writefile([], s:work . '/no-ale.' . s:tag)
  qall!
endif

try
  call s:Run()
catch
  call writefile([v:exception, v:throwpoint], s:work . '/error.' . s:tag)
  cquit!
endtry
qall!
