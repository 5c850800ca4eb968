-- Neovim: nibl's language server, nibl-lsp, for the nibl buffers. The
-- ftplugin calls start() for each one when the program is on the PATH and
-- g:nibl_lsp is not 0.
--
-- A nibl program is one file, so each directory has a server of its own,
-- as a project would. Where Neovim shows no inlay hints the server offers
-- each line's address and nibbles as code lenses, which Neovim shows only
-- when asked: they are asked for here.

local M = {}

-- The keys of each nibl buffer, unless g:nibl_lsp_keys is 0: those that
-- Neovim 0.11 gives every server, so that they stay the same on later
-- versions, and gq through 'formatexpr'.
M.keys = {
  { 'K', 'hover' },
  { 'gd', 'definition' },
  { 'grr', 'references' },
  { 'grn', 'rename' },
  { 'gra', 'code_action' },
}

-- A diagnostic is nibl's message, then a line or two on why: the text at
-- the end of the line has room for the message alone, the float for all.
local function first_line(diagnostic)
  return (diagnostic.message:gsub('\n.*', ''))
end

-- The user's own virtual text, read each time it is drawn, with the first
-- line only unless they format it themselves; the global settings stay as
-- they are.
local function virtual_text(namespace, buf)
  local own = vim.diagnostic.config().virtual_text
  if type(own) == 'function' then own = own(namespace, buf) end
  if own == false or own == nil then return false end
  own = type(own) == 'table' and vim.deepcopy(own) or {}
  own.format = own.format or first_line
  return own
end

-- 'formatexpr': the lines of the motion laid out by the server. 0.7's own
-- ends the range at the start of the last line, which leaves it out; the
-- protocol reads a character past the line's end as its end.
function M.formatexpr()
  if vim.fn.mode():match('^[iR]') then return 1 end  -- past 'textwidth'
  local buf = vim.api.nvim_get_current_buf()
  local first, last = vim.v.lnum, vim.v.lnum + vim.v.count - 1
  local text = vim.api.nvim_buf_get_lines(buf, last - 1, last, true)[1]
  local params = {
    textDocument = vim.lsp.util.make_text_document_params(buf),
    range = { start = { line = first - 1, character = 0 }, ['end'] = { line = last - 1, character = #text } },
    options = vim.lsp.util.make_formatting_params().options,
  }
  local answers = vim.lsp.buf_request_sync(buf, 'textDocument/rangeFormatting', params, 1000) or {}
  for id, answer in pairs(answers) do
    local client = vim.lsp.get_client_by_id(id)
    if answer.result and client and client.name == 'nibl-lsp' then
      vim.lsp.util.apply_text_edits(answer.result, buf, client.offset_encoding)
    end
  end
  return 0
end

local function on_attach(client, buf)
  local capabilities = client.server_capabilities or {}
  if capabilities.inlayHintProvider and vim.lsp.inlay_hint then
    pcall(vim.lsp.inlay_hint.enable, true, { bufnr = buf })
  elseif capabilities.codeLensProvider then
    local group = vim.api.nvim_create_augroup('nibl_lsp_lens_' .. buf, { clear = true })
    -- 0.7 refreshes the current buffer and takes no argument.
    local refresh = function() vim.lsp.codelens.refresh({ bufnr = buf }) end
    vim.api.nvim_create_autocmd({ 'BufEnter', 'InsertLeave', 'TextChanged', 'CursorHold' },
      { group = group, buffer = buf, callback = refresh })
    if vim.api.nvim_get_current_buf() == buf then refresh() end
  end

  -- Pushed and pulled diagnostics have a namespace each from 0.10 on; 0.7
  -- takes no second argument and gives the one.
  for _, pulled in ipairs({ false, true }) do
    local namespace = vim.lsp.diagnostic.get_namespace(client.id, pulled)
    vim.diagnostic.config({ virtual_text = virtual_text }, namespace)
  end

  vim.bo[buf].omnifunc = 'v:lua.vim.lsp.omnifunc'
  if vim.g.nibl_lsp_keys == 0 or vim.g.nibl_lsp_keys == false then return end
  vim.bo[buf].formatexpr = "v:lua.require'nibl.lsp'.formatexpr()"
  for _, key in ipairs(M.keys) do
    vim.keymap.set('n', key[1], vim.lsp.buf[key[2]],
      { buffer = buf, desc = 'nibl-lsp: ' .. key[2]:gsub('_', ' ') })
  end
end

-- 0.7 has no vim.lsp.start: one client per directory, started by hand.
local started = {}

function M.start(buf)
  if buf == nil or buf == 0 then buf = vim.api.nvim_get_current_buf() end
  local name = vim.api.nvim_buf_get_name(buf)
  local root = name ~= '' and vim.fn.fnamemodify(name, ':p:h') or vim.fn.getcwd()
  local config = {
    name = 'nibl-lsp',
    cmd = { 'nibl-lsp' },
    root_dir = root,
    on_attach = on_attach,
  }
  local id
  if vim.lsp.start then
    id = vim.lsp.start(config, { bufnr = buf })
  else
    id = started[root]
    local client = id and vim.lsp.get_client_by_id(id)
    if client == nil or client.is_stopped() then
      id = vim.lsp.start_client(config)
      started[root] = id
    end
    if id ~= nil then vim.lsp.buf_attach_client(buf, id) end
  end
  -- Read by nibl's ALE linter, which then leaves the buffer to this client.
  if id ~= nil then vim.b[buf].nibl_lsp_client = id end
  return id
end

return M
