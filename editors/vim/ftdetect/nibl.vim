" Vim filetype detection for nibl sources
"
" A .nibl file is nibl. So is a .asm file with "asmsyntax=nibl" in a comment
" of its first five lines, which Vim's own .asm detection reads. Any other
" .asm file that Vim takes for plain "asm" becomes nibl only when its
" statements read like nibl: some nibl instructions and few lines that nibl
" could not assemble; a new file is judged again as it is written. Sources
" of other assemblers stay as they are. The extensions may be in any case.

let s:cpo_save = &cpo
set cpo&vim

" Vim matches names with their case, and knows .asm in lower case alone.
autocmd BufNewFile,BufRead *.[nN][iI][bB][lL] setfiletype nibl
autocmd BufNewFile,BufRead *.[aA][sS][mM] call s:NiblAsmName()
autocmd BufRead *.asm call s:NiblCheckAsm()
" A new file has nothing to read on opening: it is read again as it is
" written, and so is a file that Vim took for asm while it was too short
" to tell.
autocmd BufWritePost *.[aA][sS][mM] call s:NiblCheckAsm()

let s:instructions = ['ka', 'ao', 'ch', 'cy', 'am', 'ma', 'm+', 'm-',
      \ 'tia', 'aia', 'tiy', 'aiy', 'cia', 'ciy', 'cal', 'jump']
let s:directives = ['org', 'equ', 'dn', 'ds', 'end']

" A name ending in .ASM or .Asm gets what Vim gives to .asm: its own asm
" detection, which reads the asmsyntax marker, then nibl's.
function! s:NiblAsmName() abort
  if expand('<afile>:e') ==# 'asm'
    return
  endif
  try
    call dist#ft#FTasm()
  catch /^Vim\%((\a\+)\)\=:E117:/
    " Newer Neovims detect in Lua, where this function is gone.
    let marker = matchstr(' ' . join(getline(1, 5), ' ') . ' ',
          \ '\sasmsyntax=\zs[a-zA-Z0-9]\+\ze\s')
    execute 'setfiletype' (marker !=# '' ? marker : get(g:, 'asmsyntax', 'asm'))
  endtry
  if &filetype ==# 'asm'
    call s:NiblCheckAsm()
  endif
endfunction

function! s:NiblCheckAsm() abort
  if &filetype !=# 'asm' || !s:NiblLooksLikeNibl(getline(1, 200))
    return
  endif
  " The asm filetype plugin sets b:did_ftplugin without an undo, which would
  " keep nibl's from loading; and setfiletype does nothing once a filetype
  " is set.
  unlet! b:did_ftplugin
  set filetype=nibl
endfunction

" Counts the statements in mnemonic position: nibl instructions written as
" nibl takes them for it, lines nibl could not read against it. Directives
" and labels alone count for neither; nothing after "end" is read.
function! s:NiblLooksLikeNibl(lines) abort
  let own = 0
  let foreign = 0
  let name = '\([A-Za-z_][A-Za-z0-9_+-]*\)'
  for line in a:lines
    let text = substitute(line, ';.*', '', '')
    if text =~ '^\s*$'
      continue
    endif
    let parts = matchlist(text, '^\s*' . name . '\s*\(.*\)$')
    " A single letter a to f is a number, which cannot begin a statement.
    if empty(parts) || parts[1] =~ '^[a-fA-F]$'
      let foreign += 1
      continue
    endif
    let word = tolower(parts[1])
    let rest = parts[2]
    if index(s:instructions, word) < 0 && index(s:directives, word) < 0
      " A label, then perhaps a colon and the mnemonic.
      let parts = matchlist(rest, '^:\=\s*' . name . '\s*\(.*\)$')
      if empty(parts)
        if rest !~ '^:\=\s*$'
          let foreign += 1
        endif
        continue
      endif
      let word = tolower(parts[1])
      let rest = parts[2]
    endif
    let nibl = index(s:instructions, word) >= 0
    if !nibl && index(s:directives, word) < 0
      let foreign += 1
    elseif rest !~ '^\%([A-Za-z0-9_+*/%$( \t-][A-Za-z0-9_+*/%$(), \t-]*\)\=$'
      " No operand of nibl begins with a comma or holds other characters.
      let foreign += 1
    elseif nibl
      let own += 1
    elseif word ==# 'end'
      break
    endif
  endfor
  return own > 0 && 4 * foreign <= own
endfunction

let &cpo = s:cpo_save
unlet s:cpo_save
