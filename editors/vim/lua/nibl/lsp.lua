-- Neovim: nibl's language server, nibl-lsp, for the nibl buffers. The
-- ftplugin calls start() for each one when the program is on the PATH and
-- g:nibl_lsp is not 0.
--
-- A nibl program is one file, so each directory has a server of its own,
-- as a project would. Where Neovim shows no inlay hints the server offers
-- each line's address and nibbles as code lenses, which Neovim shows only
-- when asked: they are asked for here.

local M = {}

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
