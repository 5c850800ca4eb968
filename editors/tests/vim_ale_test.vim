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

" A message as the location list has it: ALE joins its lines, and puts the
" diagnostic's code before it.
function! s:Text(entry) abort
  return substitute(a:entry.text, '^[a-z][a-z0-9-]*: ', '', '')
endfunction

" The errors of the location list as LINE|MESSAGE; the server also hints
" at labels that no line names.
function! s:Errors() abort
  let out = []
  for e in getloclist(0)
    if e.type ==# 'E'
      call add(out, [e.lnum, s:Text(e)])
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

" The learner's cases (learner-case): what ALE sets up in a nibl buffer,
" the typo's mark, its quick fix through :ALECodeAction, the mended line's
" hovers through :ALEHover, a refused rename and a provisional warning; and
" :ALEFix, with nibl-format where NIBL_FORMAT names it.
function! s:Learned() abort
  let case = {}
  for line in readfile(s:work . '/learner-case')
    let words = split(line, ' ')
    let case[words[0]] = words[1:]
  endfor
  return case
endfunction

function! s:Goto(line, word) abort
  call cursor(a:line, 1)
  if search('\V\<' . a:word . '\>', 'cW', a:line) == 0
    throw a:word . ' is not on line ' . a:line
  endif
endfunction

" The window of ALE's preview, which shows a hover of many lines.
function! s:Preview() abort
  for w in range(1, winnr('$'))
    if getwinvar(w, '&previewwindow')
      return w
    endif
  endfor
  return 0
endfunction

function! s:Learner() abort
  let case = s:Learned()
  let dir = 'learner-' . s:tag . '/'
  let line = case.typo[0] + 0
  execute 'edit' fnameescape(dir . 'typo.asm')
  call s:Write([
        \ 'omnifunc|' . &l:omnifunc,
        \ 'fixers|' . join(get(b:, 'ale_fixers', []), ' '),
        \ 'registered|' . (index(ale#fix#registry#GetApplicableFixers('nibl'), 'nibl_format') >= 0)],
        \ 'ale-setup')
  ALELint
  call s:Wait('the typo marked', '!empty(s:Errors())')
  let marks = []
  for e in getloclist(0)
    if e.type ==# 'E'
      call add(marks, join([e.lnum, e.col - 1, e.end_col, s:Text(e)], '|'))
    endif
  endfor
  call s:Write(marks, 'mark')

  " The fix, as a user picks the first one offered.
  call s:Goto(line, case.typo[1])
  let tick = b:changedtick
  call feedkeys("1\<CR>", 't')
  ALECodeAction
  call s:Wait('the quick fix', 'b:changedtick != ' . tick)
  silent write
  ALELint
  call s:Wait('the diagnostics of the mended line', 'empty(s:Errors())')

  let hovers = []
  for word in case.hover[1:]
    call s:Goto(case.hover[0] + 0, word)
    pclose
    ALEHover
    call s:Wait('the hover on ' . word, 's:Preview() > 0')
    let nibbles = []
    for l in getbufline(winbufnr(s:Preview()), 1, '$')
      let m = matchlist(l, '^\s\+\(\x\x\)h\s\+\(\x\)\>')
      if !empty(m)
        call add(nibbles, m[1] . ':' . m[2])
      endif
    endfor
    pclose
    call add(hovers, word . '|' . join(nibbles, ' '))
  endfor
  call s:Write(hovers, 'learner-hover')

  " A refused rename: the server's reason is the last word, on the command
  " line or, where it is too long for it, in the preview window.
  let s:reason = readfile(s:work . '/refusal')[0]
  call s:Goto(case.refuse[0] + 0, case.refuse[1])
  let tick = b:changedtick
  let s:said = ''
  call feedkeys("\<C-U>" . case.refuse[2] . "\<CR>", 't')
  redir => s:said
  ALERename
  call s:Wait('the refusal', 'stridx(s:said, s:reason) >= 0 || s:Preview() > 0')
  redir END
  let said = split(s:said, "\n")
  if s:Preview() > 0
    let said += getbufline(winbufnr(s:Preview()), 1, '$')
    pclose
  endif
  call s:Write([b:changedtick == tick ? 'unchanged' : 'changed',
        \ !empty(said) && stridx(said[-1], s:reason) >= 0 ? 'shown' : join(said, ' / ')], 'refused')

  execute 'edit' fnameescape(dir . 'provisional.asm')
  ALELint
  call s:Wait('the provisional warning', 'len(getloclist(0)) > 1')
  let shown = []
  for e in getloclist(0)
    call add(shown, [e.lnum, e.type ==# 'E' ? 'error' : 'warning', s:Text(e)])
  endfor
  call s:Write(map(sort(shown, {x, y -> x[0] - y[0]}), 'join(v:val, "|")'), 'provisional')

  if !empty($NIBL_FORMAT)
    let g:ale_nibl_nibl_format_executable = $NIBL_FORMAT
    execute 'edit' fnameescape(dir . 'messy.asm')
    let tick = b:changedtick
    ALEFix
    call s:Wait('the layout', 'b:changedtick != ' . tick)
    call s:Write(getline(1, '$'), 'fixed-layout')
  endif
endfunction

function! s:Write(lines, name) abort
  call writefile(a:lines, s:work . '/' . a:name . '.' . s:tag)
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
  call s:Learner()
catch
  call writefile([v:exception, v:throwpoint], s:work . '/error.' . s:tag)
  cquit!
endtry
qall!
