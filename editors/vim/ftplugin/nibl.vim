" Vim filetype plugin file
" Language:	nibl, assembly for the Tetrabit 4-bit computer

if exists("b:did_ftplugin")
  finish
endif
let b:did_ftplugin = 1

let s:cpo_save = &cpo
set cpo&vim

setlocal comments=:; commentstring=;\ %s
" Names hold "+" and "-", so "*" finds dem- and x+1 whole.
setlocal iskeyword=a-z,A-Z,48-57,_,43,45
" ":make" assembles the file and fills the quickfix list.
compiler nibl

let b:undo_ftplugin = "setlocal comments< commentstring< iskeyword<"
      \ . " makeprg< errorformat< | unlet! b:current_compiler"

" Neovim starts nibl's language server where it is installed, unless
" g:nibl_lsp is 0; in Vim, ALE does (ale_linters/nibl), and completes from
" it.
if has('nvim-0.7') && get(g:, 'nibl_lsp', 1) && executable('nibl-lsp')
  lua require('nibl.lsp').start(0)
  let b:undo_ftplugin .= " | setlocal omnifunc< formatexpr<"
elseif exists('g:loaded_ale') && get(g:, 'nibl_lsp', 1)
  setlocal omnifunc=ale#completion#OmniFunc
  let b:undo_ftplugin .= " | setlocal omnifunc<"
endif

" ALE's :ALEFix lays the source out with nibl-format, unless fixers for
" nibl were chosen; those for every type still run after it.
if exists('g:loaded_ale')
  call nibl#ale#Register()
  if !exists('b:ale_fixers') && !has_key(get(g:, 'ale_fixers', {}), 'nibl')
    let b:ale_fixers = ['nibl_format'] + get(get(g:, 'ale_fixers', {}), '*', [])
    let b:undo_ftplugin .= " | unlet! b:ale_fixers"
  endif
endif

" :NiblListing shows nibl's listing of the buffer as it is, saved or not,
" in a window beside it that scrolls with it: each line's address and
" nibbles, then its source text at column 12.
command! -buffer -bar NiblListing call nibl#Listing()
let b:undo_ftplugin .= " | delcommand NiblListing"

let &cpo = s:cpo_save
unlet s:cpo_save
