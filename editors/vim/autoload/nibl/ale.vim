" nibl-format as ALE's fixer for nibl sources: :ALEFix lays the buffer out
" as the examples are, in tabs or spaces as the buffer has them.
" g:ale_nibl_nibl_format_executable names another program, and
" g:ale_nibl_nibl_format_options gives it more options.

let s:cpo_save = &cpo
set cpo&vim

call ale#Set('nibl_nibl_format_executable', 'nibl-format')
call ale#Set('nibl_nibl_format_options', '')

function! nibl#ale#Fix(buffer) abort
  let l:executable = ale#Var(a:buffer, 'nibl_nibl_format_executable')
  if !executable(l:executable)
    return 0
  endif
  let l:tabstop = getbufvar(a:buffer, '&tabstop')
  let l:options = getbufvar(a:buffer, '&expandtab') ? '' : ' --tabs'
  if l:tabstop <= 32
    let l:options .= ' --tab-size=' . l:tabstop
  endif
  let l:own = ale#Var(a:buffer, 'nibl_nibl_format_options')
  " It reads a file, not its input, and prints the text laid out; on a
  " fault it prints nothing, and ALE then keeps the buffer as it was.
  return {'command': ale#Escape(l:executable) . l:options
        \ . (empty(l:own) ? '' : ' ' . l:own) . ' %t'}
endfunction

" Once for each Vim, from the ftplugin of the first nibl buffer.
function! nibl#ale#Register() abort
  if !exists('s:registered')
    call ale#fix#registry#Add('nibl_format', 'nibl#ale#Fix', ['nibl'],
          \ 'Lay nibl sources out with nibl-format')
    let s:registered = 1
  endif
endfunction

let &cpo = s:cpo_save
unlet s:cpo_save
