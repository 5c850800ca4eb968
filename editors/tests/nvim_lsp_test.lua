-- Run by editors/test.sh in headless Neovim: the ftplugin starts nibl-lsp
-- from the PATH, and this asks it what a user would, writing down what
-- Neovim shows. test.sh compares that with what nibl prints for the same
-- sources.
--
-- Environment: NIBL_EDITORS is editors/ of the source tree, NIBL_WORK the
-- directory of the cases, NIBL_TAG names the result files. NIBL_RTP=no
-- leaves the runtime path alone, for a test of an installed layout. The
-- case, lsp-case in NIBL_WORK, says what to type, hover and rename.

local work = os.getenv('NIBL_WORK')
local tag = os.getenv('NIBL_TAG')

local function write(lines, name)
  vim.fn.writefile(lines, work .. '/' .. name .. '.' .. tag)
end

local function fail(text)
  error(text, 0)
end

-- lsp-case: "KEY VALUE..." lines.
local case = {}
for _, line in ipairs(vim.fn.readfile(work .. '/lsp-case')) do
  local key, rest = line:match('^(%S+) (.*)$')
  case[key] = vim.split(rest, ' ', { plain = true, trimempty = true })
end

-- The place of the first `word` on a 1-based line, as the protocol counts.
local function place(lnum, word)
  local text = vim.api.nvim_buf_get_lines(0, lnum - 1, lnum, true)[1]
  local col = text:find(word, 1, true)
  if col == nil then fail(word .. ' is not on line ' .. lnum) end
  return lnum - 1, col - 1
end

local function wait(what, condition)
  if not vim.wait(10000, condition, 20) then fail('no ' .. what .. ' in 10 s') end
end

-- Errors only: the server also hints at labels that no line names.
local function errors(buf)
  local out = {}
  for _, d in ipairs(vim.diagnostic.get(buf, { severity = vim.diagnostic.severity.ERROR })) do
    table.insert(out, { d.lnum + 1, vim.split(d.message, '\n', { plain = true })[1] })
  end
  table.sort(out, function(x, y) return x[1] < y[1] end)
  return vim.tbl_map(function(e) return e[1] .. '|' .. e[2] end, out)
end

local function run()
  vim.cmd('cd ' .. vim.fn.fnameescape(work))
  if os.getenv('NIBL_RTP') ~= 'no' then
    vim.opt.runtimepath:prepend(os.getenv('NIBL_EDITORS') .. '/vim')
    vim.cmd('filetype plugin on')
    vim.cmd('syntax on')
  end
  local source = case.source[1]
  -- Turned off, nothing starts.
  vim.g.nibl_lsp = 0
  vim.cmd('edit ' .. vim.fn.fnameescape(source))
  write({ 'clients ' .. #vim.lsp.get_active_clients() }, 'off')
  vim.cmd('bwipeout!')
  vim.g.nibl_lsp = nil
  vim.cmd('edit ' .. vim.fn.fnameescape(source))
  local buf = vim.api.nvim_get_current_buf()
  if vim.bo.filetype ~= 'nibl' then fail(source .. ' is ' .. vim.bo.filetype) end
  if vim.b.nibl_lsp_client == nil then fail('the ftplugin started no server') end
  local client
  wait('server', function()
    client = vim.lsp.get_client_by_id(vim.b.nibl_lsp_client)
    return client ~= nil and client.initialized
  end)

  -- Neovim 0.7 has no inlay hints: the server gives code lenses.
  wait('code lens', function() return #vim.lsp.codelens.get(buf) > 0 end)
  local lenses = {}
  for _, lens in ipairs(vim.lsp.codelens.get(buf)) do
    table.insert(lenses, { lens.range.start.line + 1, lens.command and lens.command.title or '' })
  end
  table.sort(lenses, function(x, y) return x[1] < y[1] end)
  write(vim.tbl_map(function(e) return e[1] .. '|' .. e[2] end, lenses), 'lens')

  local refer = tonumber(case.refer[1])
  local line, col = place(refer, case.refer[2])
  local answers = vim.lsp.buf_request_sync(buf, 'textDocument/hover', {
    textDocument = { uri = vim.uri_from_bufnr(buf) },
    position = { line = line, character = col },
  }, 5000)
  local hover = answers and answers[client.id] and answers[client.id].result
  if hover == nil then fail('no hover') end
  local contents = hover.contents
  write(vim.split(type(contents) == 'table' and (contents.value or contents[1]) or contents, '\n'),
    'hover')

  -- A number's hover as Neovim draws it, in its floating window: the
  -- lines of the Markdown, a line break that shows as one.
  local number = tonumber(case.number[1])
  local nline, ncol = place(number, case.number[2])
  vim.api.nvim_win_set_cursor(0, { nline + 1, ncol })
  vim.lsp.buf.hover()
  local float
  wait('hover window', function()
    float = vim.b.lsp_floating_preview
    return float ~= nil and vim.api.nvim_win_is_valid(float)
  end)
  write(vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(float), 0, -1, false), 'float')
  vim.api.nvim_win_close(float, true)

  -- The user's way: the cursor goes to the definition.
  vim.api.nvim_win_set_cursor(0, { line + 1, col })
  vim.lsp.buf.definition()
  wait('definition', function() return vim.api.nvim_win_get_cursor(0)[1] ~= line + 1 end)
  local at = vim.api.nvim_win_get_cursor(0)
  write({ at[1] .. '|' .. vim.fn.expand('<cword>') }, 'definition')

  -- Typed, not saved: the diagnostics follow the text.
  local on_disk = vim.fn.readfile(source)
  local keys = tonumber(case.type[1]) .. 'GO' .. table.concat(case.type, ' ', 2) .. '<Esc>'
  vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes(keys, true, false, true), 'xt', false)
  wait('diagnostics after typing', function() return #errors(buf) > 0 end)
  write(errors(buf), 'typed')
  if not vim.bo.modified or not vim.deep_equal(vim.fn.readfile(source), on_disk) then
    fail('the typed text was saved')
  end
  vim.cmd('silent undo')
  wait('diagnostics after the undo', function() return #errors(buf) == 0 end)

  local rename = tonumber(case.rename[1])
  line, col = place(rename, case.rename[2])
  vim.api.nvim_win_set_cursor(0, { line + 1, col })
  local tick = vim.b.changedtick
  vim.lsp.buf.rename(case.rename[3])
  -- All the edits are made in one go.
  wait('rename', function() return vim.b.changedtick ~= tick end)
  write(vim.api.nvim_buf_get_lines(buf, 0, -1, true), 'renamed')
end

-- The learner's cases (learner-case): the keys and omnifunc, the typo's
-- mark as Neovim draws it, its quick fix through the key, the mended line's
-- hovers through K, a refused rename, gq, and a provisional warning.
local learned = {}
for _, line in ipairs(vim.fn.readfile(work .. '/learner-case')) do
  local key, rest = line:match('^(%S+) (.*)$')
  learned[key] = vim.split(rest, ' ', { plain = true, trimempty = true })
end

local function attached(buf)
  wait('the client on ' .. vim.api.nvim_buf_get_name(buf), function()
    return vim.bo[buf].omnifunc ~= ''
  end)
end

local function keys(buf)
  local out = {}
  for _, key in ipairs({ 'K', 'gd', 'grr', 'grn', 'gra' }) do
    local map = vim.fn.maparg(key, 'n', false, true)
    if map.buffer == 1 then
      table.insert(out, key .. '|' .. (map.desc or '?'))
    else
      table.insert(out, key .. '|none')
    end
  end
  table.insert(out, 'omnifunc|' .. vim.bo[buf].omnifunc)
  table.insert(out, 'formatexpr|' .. vim.bo[buf].formatexpr)
  return out
end

local function floats()
  local out = {}
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(win).relative ~= '' then table.insert(out, win) end
  end
  return out
end

local function float_text(open)
  for _, win in ipairs(floats()) do vim.api.nvim_win_close(win, true) end
  open()
  wait('a float', function() return #floats() > 0 end)
  local win = floats()[1]
  local lines = vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(win), 0, -1, true)
  vim.api.nvim_win_close(win, true)
  return lines
end

-- The nibbles of a hover as drawn: "ADDRESS:NIBBLE ...".
local function nibbles(lines)
  local out = {}
  for _, line in ipairs(lines) do
    local address, nibble = line:match('^%s+(%x%x)h%s+(%x)%f[%s%z]')
    if address then table.insert(out, address .. ':' .. nibble) end
  end
  return table.concat(out, ' ')
end

local severities = { 'error', 'warning', 'information', 'hint' }

local function learner()
  local dir = 'learner-' .. tag .. '/'
  local line = tonumber(learned.typo[1])
  vim.g.nibl_lsp_keys = 0
  vim.cmd('edit ' .. dir .. 'typo.asm')
  attached(0)
  write(keys(0), 'keys-off')
  vim.cmd('bwipeout!')
  vim.g.nibl_lsp_keys = nil
  local global = vim.inspect(vim.diagnostic.config())
  vim.cmd('edit ' .. dir .. 'typo.asm')
  local buf = vim.api.nvim_get_current_buf()
  attached(buf)
  local own = keys(buf)
  table.insert(own, 'diagnostic settings|' ..
    (vim.inspect(vim.diagnostic.config()) == global and 'as they were' or 'changed'))
  write(own, 'keys')

  wait('the typo marked', function() return #errors(buf) > 0 end)
  local marks = {}
  for _, d in ipairs(vim.diagnostic.get(buf, { severity = vim.diagnostic.severity.ERROR })) do
    table.insert(marks, table.concat({ d.lnum + 1, d.col, d.end_col,
      vim.split(d.message, '\n', { plain = true })[1] }, '|'))
  end
  write(marks, 'mark')
  -- The text at the end of the line is the first line alone; the float has
  -- every line.
  local drawn = {}
  local namespace = vim.lsp.diagnostic.get_namespace(vim.b.nibl_lsp_client)
  namespace = vim.diagnostic.get_namespace(namespace).user_data.virt_text_ns
  for _, mark in ipairs(vim.api.nvim_buf_get_extmarks(buf, namespace, 0, -1, { details = true })) do
    local text = {}
    for _, chunk in ipairs(mark[4].virt_text or {}) do table.insert(text, chunk[1]) end
    table.insert(drawn, (mark[2] + 1) .. '|' .. vim.trim(table.concat(text)))
  end
  write(drawn, 'virtual')
  local d = vim.diagnostic.get(buf, { severity = vim.diagnostic.severity.ERROR })[1]
  vim.api.nvim_win_set_cursor(0, { line, d.col })
  local float = float_text(function() vim.diagnostic.open_float() end)
  local whole = true
  for _, part in ipairs(vim.split(d.message, '\n', { plain = true })) do
    local found = false
    for _, l in ipairs(float) do
      if l:sub(-#part) == part then found = true end
    end
    whole = whole and found
  end
  write(whole and { 'whole' } or float, 'float-whole')

  -- The fix through the key, choosing the first action offered.
  local place_line, col = place(line, learned.typo[2])
  vim.api.nvim_win_set_cursor(0, { place_line + 1, col })
  local offered
  vim.ui.select = function(items, options, choose)
    offered = vim.tbl_map(options.format_item or tostring, items)
    choose(items[1], 1)
  end
  local tick = vim.b.changedtick
  vim.api.nvim_feedkeys('gra', 'mx', false)
  wait('the quick fix', function() return vim.b.changedtick ~= tick end)
  vim.cmd('silent write')
  wait('the diagnostics of the mended line', function() return #errors(buf) == 0 end)

  local hovers = {}
  for i = 2, #learned.hover do
    local word = learned.hover[i]
    local l, c = place(tonumber(learned.hover[1]), word)
    vim.api.nvim_win_set_cursor(0, { l + 1, c })
    local lines = float_text(function() vim.api.nvim_feedkeys('K', 'mx', false) end)
    table.insert(hovers, word .. '|' .. nibbles(lines))
  end
  write(hovers, 'learner-hover')

  -- A refused rename says why: the server's reason reaches the user.
  local reason = vim.fn.readfile(work .. '/refusal')[1]
  local rl, rc = place(tonumber(learned.refuse[1]), learned.refuse[2])
  vim.api.nvim_win_set_cursor(0, { rl + 1, rc })
  local notified = {}
  local notify = vim.notify
  vim.notify = function(message) table.insert(notified, message) end
  tick = vim.b.changedtick
  vim.lsp.buf.rename(learned.refuse[3])
  wait('the refusal', function() return #notified > 0 end)
  vim.notify = notify
  local said = table.concat(notified, ' / ')
  write({ vim.b.changedtick == tick and 'unchanged' or 'changed',
    said:find(reason, 1, true) and 'shown' or said }, 'refused')

  -- gq over the whole file, with spaces.
  if vim.fn.filereadable(dir .. 'messy.asm') == 1 then
    vim.cmd('edit ' .. dir .. 'messy.asm')
    buf = vim.api.nvim_get_current_buf()
    attached(buf)
    vim.bo.expandtab = true
    tick = vim.b.changedtick
    vim.api.nvim_feedkeys('gggqG', 'mx', false)
    wait('the layout', function() return vim.b.changedtick ~= tick end)
    write(vim.api.nvim_buf_get_lines(buf, 0, -1, true), 'fixed-layout')
  end

  vim.cmd('edit ' .. dir .. 'provisional.asm')
  buf = vim.api.nvim_get_current_buf()
  attached(buf)
  local shown = {}
  wait('the provisional warning', function()
    shown = {}
    for _, p in ipairs(vim.diagnostic.get(buf, { severity = { min = vim.diagnostic.severity.WARN } })) do
      table.insert(shown, { p.lnum + 1, severities[p.severity], vim.split(p.message, '\n', { plain = true })[1] })
    end
    return #shown > 1
  end)
  table.sort(shown, function(x, y) return x[1] < y[1] end)
  write(vim.tbl_map(function(e) return table.concat(e, '|') end, shown), 'provisional')
end

local ok, err = pcall(function()
  run()
  learner()
end)
if not ok then
  vim.fn.writefile({ tostring(err) }, work .. '/error.' .. tag)
  vim.cmd('cquit!')
end
vim.cmd('qall!')
