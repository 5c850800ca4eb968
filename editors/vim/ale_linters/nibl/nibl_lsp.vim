" ALE linter: nibl's language server, nibl-lsp, for nibl sources in Vim.
" Its diagnostics come as the text changes, without a save. g:nibl_lsp = 0
" turns it off, as it does Neovim's own client; where that client serves
" the buffer already, this one stays out. g:ale_nibl_nibl_lsp_executable
" names another program. ALE shows no reason when a request is refused:
" the server is asked to show a refused rename's as a message too.

let s:cpo_save = &cpo
set cpo&vim

call ale#Set('nibl_nibl_lsp_executable', 'nibl-lsp')

function! ale_linters#nibl#nibl_lsp#GetExecutable(buffer) abort
  if !get(g:, 'nibl_lsp', 1) || !empty(getbufvar(a:buffer, 'nibl_lsp_client'))
    return ''
  endif
  return ale#Var(a:buffer, 'nibl_nibl_lsp_executable')
endfunction

" A nibl program is one file: its directory is as good a root as any.
function! ale_linters#nibl#nibl_lsp#GetProjectRoot(buffer) abort
  return fnamemodify(bufname(a:buffer), ':p:h')
endfunction

call ale#linter#Define('nibl', {
      \ 'name': 'nibl_lsp',
      \ 'lsp': 'stdio',
      \ 'executable': function('ale_linters#nibl#nibl_lsp#GetExecutable'),
      \ 'command': '%e',
      \ 'project_root': function('ale_linters#nibl#nibl_lsp#GetProjectRoot'),
      \ 'initialization_options': {'showRefusals': v:true},
      \ })

let &cpo = s:cpo_save
unlet s:cpo_save
