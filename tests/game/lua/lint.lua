-- Checks the game layer's Lua texts against what the game's own Lua 5.0
-- compiler takes: no length operator '#', no '%' operator, no varargs '...'
-- in expressions, none of 5.1's new library names, and at most 24 locals
-- alive at once in any function (from luac5.1's listing).
-- Usage: lua5.1 lint.lua luac5.1 file.lua...

local luac = arg[1]
local failures = 0

local function fail(file, message)
  io.stderr:write(file .. ": " .. message .. "\n")
  failures = failures + 1
end

-- The code with comments and string contents blanked out.
local function codeOnly(text)
  local out, i, n = {}, 1, string.len(text)
  while i <= n do
    local c = string.sub(text, i, i)
    local two = string.sub(text, i, i + 1)
    if two == "--" then
      local long = string.match(text, "^%-%-%[(=*)%[", i)
      if long then
        local close = string.find(text, "]" .. long .. "]", i, true)
        i = (close or n) + string.len(long) + 2
      else
        local eol = string.find(text, "\n", i, true) or n
        i = eol
      end
    elseif c == '"' or c == "'" then
      local j = i + 1
      while j <= n and string.sub(text, j, j) ~= c do
        if string.sub(text, j, j) == "\\" then j = j + 1 end
        j = j + 1
      end
      table.insert(out, '""')
      i = j + 1
    elseif string.match(text, "^%[=*%[", i) then
      local eq = string.match(text, "^%[(=*)%[", i)
      local close = string.find(text, "]" .. eq .. "]", i, true)
      table.insert(out, '""')
      i = (close or n) + string.len(eq) + 2
    else
      table.insert(out, c)
      i = i + 1
    end
  end
  return table.concat(out)
end

local newNames = { "string%.gmatch", "string%.match", "table%.unpack", "select%s*%(", "math%.fmod", "package%.",
  "require%s*%(", "string%.rep", "table%.maxn", "load%s*%(" }

for k = 2, table.getn(arg) do
  local file = arg[k]
  local handle = assert(io.open(file, "rb"))
  local text = handle:read("*a")
  handle:close()
  local code = codeOnly(text)
  if string.find(code, "#", 1, true) then fail(file, "'#' (Lua 5.1 length operator)") end
  if string.find(code, "%", 1, true) then fail(file, "'%' (Lua 5.1 modulo operator)") end
  if string.find(code, "...", 1, true) then fail(file, "'...' (Lua 5.1 varargs)") end
  for _, name in ipairs(newNames) do
    if string.find(code, name) then fail(file, "uses " .. name .. " (not in Lua 5.0)") end
  end
  -- Live locals: the most [startpc, endpc) ranges open at once, per function.
  local listing = io.popen(luac .. " -l -l -p " .. file):read("*a")
  local current, ranges = nil, {}
  local function check()
    if not current then return end
    local events = {}
    for _, r in ipairs(ranges) do
      table.insert(events, { r[1], 1 })
      table.insert(events, { r[2], -1 })
    end
    table.sort(events, function(a, b) if a[1] == b[1] then return a[2] < b[2] end return a[1] < b[1] end)
    local live, most = 0, 0
    for _, e in ipairs(events) do
      live = live + e[2]
      if live > most then most = live end
    end
    if most > 24 then fail(file, current .. ": " .. most .. " locals alive at once (the game takes 24)") end
  end
  for line in string.gmatch(listing, "[^\n]+") do
    local where = string.match(line, "^locals %(%d+%) for (.*):")
    if where then
      check()
      current, ranges = where, {}
    elseif string.match(line, "^%S") then
      check()
      current = nil
    elseif current then
      local s, e = string.match(line, "^%s+%d+%s+%S+%s+(%d+)%s+(%d+)")
      if s then table.insert(ranges, { tonumber(s), tonumber(e) }) end
    end
  end
  check()
end

if failures > 0 then os.exit(1) end
print("lint: " .. (table.getn(arg) - 1) .. " files in the Lua 5.0 subset")
