" nibl's commands for its sources in Vim and Neovim.

let s:cpo_save = &cpo
set cpo&vim

" :NiblListing. nibl reads a file: the buffer's lines go to one of the same
" name in a directory of its own, so that the messages name the source as
" :make does and nothing beside the source is touched. The listing has a
" line for each line of the source, so the two windows scroll together.
function! nibl#Listing() abort
  let l:lines = getline(1, '$')
  let l:name = expand('%:t')
  if empty(l:name)
    let l:name = 'untitled.asm'
  elseif l:name =~# '^-'
    " nibl would read it as options.
    let l:name = './' . l:name
  endif
  let l:dir = tempname()
  call mkdir(l:dir, 'p')
  try
    call writefile(l:lines, l:dir . '/' . l:name)
    let l:listing = systemlist('cd ' . shellescape(l:dir) . ' && nibl '
          \ . shellescape(l:name) . ' 2>&1')
  finally
    call delete(l:dir, 'rf')
  endtry

  let l:source = win_getid()
  let l:view = winsaveview()
  let l:buffer = get(b:, 'nibl_listing', -1)
  let l:window = bufwinid(l:buffer)
  if l:window != -1
    call win_gotoid(l:window)
  else
    let l:of = winbufnr(l:source)
    vertical rightbelow new
    setlocal buftype=nofile bufhidden=wipe noswapfile nobuflisted nowrap
    execute 'silent file' fnameescape('listing of ' . l:name . ' (' . l:of . ')')
    call setbufvar(l:of, 'nibl_listing', bufnr(''))
    execute 'autocmd BufWipeout <buffer> call s:Unbind(' . l:source . ')'
  endif
  setlocal modifiable
  silent %delete _
  call setline(1, l:listing)
  setlocal nomodifiable
  call winrestview(l:view)
  setlocal scrollbind cursorbind
  call win_gotoid(l:source)
  setlocal scrollbind cursorbind
  syncbind
endfunction

function! s:Unbind(window) abort
  let l:here = win_getid()
  if win_gotoid(a:window)
    setlocal noscrollbind nocursorbind
    call win_gotoid(l:here)
  endif
endfunction

let &cpo = s:cpo_save
unlet s:cpo_save
