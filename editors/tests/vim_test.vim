" Run by editors/test.sh in Vim or Neovim, in batch mode. It writes what the
" editor sees into files beside the cases, and test.sh compares them with
" the highlight table and with what nibl printed.
"
" Environment: NIBL_EDITORS is editors/ of the source tree, NIBL_WORK the
" directory of the cases, NIBL_TAG names the result files (vim, nvim).
" NIBL_RTP=no leaves the runtime path alone, for a test of an installed
" layout.

set nocompatible
let s:work = $NIBL_WORK
let s:tag = $NIBL_TAG

function! s:Lines(name) abort
  let path = s:work . '/' . a:name
  return filereadable(path) ? readfile(path) : []
endfunction

function! s:Write(lines, name) abort
  call writefile(a:lines, s:work . '/' . a:name . '.' . s:tag)
endfunction

let s:categories = {
      \ 'niblComment': 'comment', 'niblLabel': 'label',
      \ 'niblInstruction': 'instruction', 'niblDirective': 'directive',
      \ 'niblSubroutine': 'subroutine', 'niblRefused': 'refused',
      \ 'niblFunction': 'function', 'niblNumber': 'number',
      \ 'niblLocation': 'location', 'niblOperator': 'operator'}

" The kind of word of every character of the text: one kind, or all of
" them joined with "/" where they differ.
function! s:Category(lnum, col, len) abort
  let seen = []
  for c in range(a:col, a:col + a:len - 1)
    let name = synIDattr(synID(a:lnum, c, 1), 'name')
    let kind = get(s:categories, name, 'plain')
    if index(seen, kind) < 0
      call add(seen, kind)
    endif
  endfor
  return join(seen, '/')
endfunction

function! s:Highlight() abort
  let table = filter(s:Lines('highlight.txt'), 'v:val !~ "^#"')
  if empty(table)
    return
  endif
  execute 'edit' fnameescape(s:work . '/sample.asm')
  let out = [&filetype . ' ' . get(b:, 'current_syntax', '')]
  let lnum = 0
  let from = 0
  for entry in table
    let [line, text, kind] = split(entry, "\t")
    if line + 0 != lnum
      let lnum = line + 0
      let from = 0
    endif
    let at = stridx(getline(lnum), text, from)
    if at < 0
      call add(out, line . "\t" . text . "\tmissing")
      continue
    endif
    let from = at + len(text)
    call add(out, line . "\t" . text . "\t" . s:Category(lnum, at + 1, len(text)))
  endfor
  call s:Write(out, 'highlight')
  let colours = []
  for [group, kind] in items(s:categories)
    call add(colours, kind . ' ' . synIDattr(synIDtrans(hlID(group)), 'name'))
  endfor
  call s:Write(sort(colours), 'colours')
  bwipeout!
endfunction

function! s:Entries() abort
  let out = []
  for e in getqflist()
    let name = e.bufnr > 0 ? bufname(e.bufnr) : ''
    call add(out, e.valid . '|' . name . '|' . e.lnum . '|' . e.text)
  endfor
  return out
endfunction

" Each case is a file of nibl's output, read as the quickfix list.
function! s:Quickfix() abort
  for name in s:Lines('qf-cases')
    enew!
    compiler nibl
    execute 'cfile' fnameescape(name)
    call s:Write(s:Entries(), name)
  endfor
endfunction

" Each case is a source that ":make" assembles as the compiler plugin says.
function! s:Make() abort
  for name in s:Lines('make-cases')
    execute 'edit' fnameescape(name)
    silent make!
    call s:Write(s:Entries(), name . '.make')
    bwipeout!
  endfor
endfunction

function! s:Detect() abort
  let out = []
  for name in s:Lines('detect-cases')
    execute 'edit' fnameescape(name)
    let syntax = get(b:, 'current_syntax', '')
    call add(out, name . '|' . &filetype . (syntax ==# &filetype ? '' : '/' . syntax))
    bwipeout!
  endfor
  call s:Write(out, 'detect')
endfunction

" Each case is a new file that gets a source and is written.
function! s:Written() abort
  let out = []
  for [name, source] in map(s:Lines('write-cases'), 'split(v:val, "|")')
    call delete(name)
    execute 'edit' fnameescape(name)
    let before = &filetype
    call setline(1, readfile(source))
    write
    let syntax = get(b:, 'current_syntax', '')
    call add(out, name . '|' . before . '|' . &filetype . (syntax ==# &filetype ? '' : '/' . syntax))
    bwipeout!
  endfor
  call s:Write(out, 'write')
endfunction

" Where the editor takes the files of the language server's client from:
" Neovim its Lua module, Vim with ALE the linter, which ALE loads.
function! s:Found() abort
  if has('nvim')
    let lua = luaeval('debug.getinfo(require("nibl.lsp").start, "S").source:sub(2)')
    call s:Write(['lua ' . resolve(fnamemodify(lua, ':p'))], 'found')
    return
  endif
  " ALE's own files need the line continuation.
  let cpo = &cpoptions
  set cpoptions-=C
  silent! packadd ale
  if !exists(':ALELint')
    call s:Write(['ale missing'], 'found')
    return
  endif
  runtime autoload/ale/linter.vim autoload/ale/util.vim
  let &cpoptions = cpo
  let names = map(ale#linter#Get('nibl'), 'v:val.name')
  let scripts = filter(split(execute('scriptnames'), "\n"), 'v:val =~# "ale_linters/nibl/"')
  call map(scripts, 'resolve(fnamemodify(matchstr(v:val, ": \\zs.*"), ":p"))')
  call s:Write(['ale ' . join(names) . ' ' . join(scripts)], 'found')
endfunction

" :NiblListing beside a source whose messages come between listing lines,
" with a line typed and not saved: what nibl prints for the text as it is,
" in a window that scrolls with the source. The
" test of an installed layout has no such source.
function! s:Listing() abort
  if !filereadable(s:work . '/sub/dir/late.asm')
    return
  endif
  execute 'edit' fnameescape(s:work . '/sub/dir/late.asm')
  let typed = matchlist(readfile(s:work . '/listing-case')[0], '^\(\d\+\) \(.*\)$')
  call append(typed[1] - 1, typed[2])
  let source = win_getid()
  NiblListing
  let listing = filter(range(1, winnr('$')), 'win_getid(v:val) != source')
  if win_getid() != source || len(listing) != 1
    throw ':NiblListing did not open one window beside the source'
  endif
  let lines = getbufline(winbufnr(listing[0]), 1, '$')
  let bound = getwinvar(listing[0], '&scrollbind') && &scrollbind
  call s:Write(lines + ['scrollbind ' . bound], 'listing')
  only
  bwipeout!
endfunction

execute 'cd' fnameescape(s:work)
" The editor files must not rely on the line continuation of 'cpoptions':
" from here on it is off, as in Vi-compatible mode, and this script has no
" continued lines.
set cpoptions+=C
if $NIBL_RTP !=# 'no'
  let &runtimepath = $NIBL_EDITORS . '/vim,' . &runtimepath
  filetype plugin on
  syntax on
endif

try
  let v:errmsg = ''
  call s:Highlight()
  call s:Quickfix()
  call s:Make()
  call s:Detect()
  call s:Written()
  call s:Listing()
  call s:Found()
  " An error in an editor file, as while its syntax file is read, leaves
  " its message here without stopping the script.
  if v:errmsg !=# ''
    throw v:errmsg
  endif
catch
  call writefile([v:exception, v:throwpoint], s:work . '/error.' . s:tag)
  cquit!
endtry
qall!
