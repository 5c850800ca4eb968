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

" Neovim starts nibl's language server where it is installed, unless
" g:nibl_lsp is 0; in Vim, ALE does (ale_linters/nibl).
if has('nvim-0.7') && get(g:, 'nibl_lsp', 1) && executable('nibl-lsp')
  lua require('nibl.lsp').start(0)
endif

let b:undo_ftplugin = "setlocal comments< commentstring< iskeyword<"
      \ . " makeprg< errorformat< | unlet! b:current_compiler"

let &cpo = s:cpo_save
unlet s:cpo_save
