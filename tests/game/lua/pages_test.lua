-- The PC pages and the game script patches run under Lua 5.1 against mocks
-- of the game's menu API (Menu, the item classes, sfx, graph, game) and of
-- the host bridge (os.getenv with "velk:" keys).
-- Usage: lua5.1 pages_test.lua <folder of the game layer's Lua texts>

local dir = arg[1]
local failures = 0
local function check(ok, what)
  if not ok then
    failures = failures + 1
    io.stderr:write("FALLO: " .. what .. "\n")
  end
end
local function equal(got, want, what) check(got == want, what .. ": " .. tostring(got) .. " ~= " .. tostring(want)) end

local function fileText(name)
  local f = assert(io.open(dir .. "/" .. name .. ".lua", "rb"))
  local t = f:read("*a")
  f:close()
  return t
end

-- The host: option values and the bridge keys the pages use.
local host
local function resetHost()
  host = { values = { pagina = 0 }, calls = {}, handlers = {} }
end
local function called(key)
  for _, c in ipairs(host.calls) do if c == key then return true end end
  return false
end
-- The host's caller rule: the hosting keys are set, and the password shown,
-- only when a function of the netplay page is up the call chain (the page
-- calls the engine's helper, which calls os.getenv). A tail call drops the
-- caller's frame, in the game's Lua as here, so the page must not make one
-- on its way to such a key.
local hostingKeys = { red_anfitrion = true, red_puerto = true, red_calidad = true, red_publicas = true,
  red_clave_empezar = true, red_clave_letra = true, red_clave_poner = true, red_clave_azar = true,
  red_clave_ver = true }
local function fromNetplayPage()
  local level = 3
  while true do
    local info = debug.getinfo(level, "S")
    if not info then return false end
    if info.source == "=velk:juego-en-red" then return true end
    level = level + 1
  end
end
os.getenv = function(name, n)
  table.insert(host.calls, name)
  if string.sub(name, 1, 5) ~= "velk:" then return nil end
  local key = string.sub(name, 6)
  if hostingKeys[key] and (n ~= nil or string.sub(key, 1, 10) == "red_clave_") and not fromNetplayPage() then
    table.insert(host.calls, "refused:" .. key)
    return nil
  end
  if host.handlers[key] then return host.handlers[key](n) end
  if n ~= nil then host.values[key] = n end
  return host.values[key]
end

-- loadstring("", "=velk:<page>") is served by the host: the page's text.
local realLoadstring = loadstring
loadstring = function(text, name)
  if text == "" and name and string.sub(name, 1, 6) == "=velk:" then
    local page = string.gsub(string.sub(name, 7), "-", "_")
    return realLoadstring(fileText(page), name)
  end
  return realLoadstring(text, name)
end

-- The game's objects.
local function resetGame()
  Menu = { mMenuSpacingY = 10, mCurrentMenuItem = 1, mPreviousMenuItem = 1, activations = 0, mMenuObjects = {},
    mHelpText = {} }
  function Menu.customActivate() Menu.gameActivated = true end
  function Menu.pauseCustomActivate() Menu.gamePauseActivated = true end
  function Menu.insertItem(self, item, help)
    table.insert(self.mMenuObjects, item)
    table.insert(self.mHelpText, help)
  end
  function Menu.onActivate(self) self.activations = self.activations + 1 end
  function Menu.revertValues(self) self.reverted = true end
  ClassConfigMenuToggleItem = { setGetFunction = function(self, f) self.get = f end }
  ClassSlider = { setGetFunction = function(self, f) self.get = f end }
  gClassConfigMenuButton = { kind = "button" }
  sfx = { accept = "accept", cancel = "cancel", back = "back", move = "move", played = {} }
  function sfx.play(s) table.insert(sfx.played, s) end
  game = { language = function() return 1 end, spanish = 2 }
  gNavigationButtons = { setSelectBack = function() end }
  localised = { string = function(s) return s end }
  onSelect = function() Menu.gameSelected = true end
  onBack = function() Menu.gameBack = true end
  onDeSelect = function() end
  onItemIncrease = function() end
  onItemDecrease = function() end
end

local function rows() return table.getn(Menu.mMenuObjects) end
local function titles()
  local t = {}
  for i = 1, rows() do t[i] = Menu.mMenuObjects[i].mTitle end
  return t
end
-- A patch runs as the host serves it: after the shared helpers.
local function runPatch(name) assert(realLoadstring(fileText("idioma") .. fileText(name), "@" .. name))() end

-- The engine: page 5, a page from it, CONFIRM and BACK.
resetHost()
resetGame()
runPatch("motor_paginas")
host.values.pagina = 5
Menu:customActivate()
equal(rows(), 4, "page 5 has four buttons")
equal(Menu.mMenuTitle, "PC OPTIONS", "page 5's title")
equal(titles()[3], "PC SETTINGS", "the third button")
equal(Menu.mCurrentMenuItem, 1, "page 5 starts on row 1")
Menu.mCurrentMenuItem = 3
host.calls = {}
onSelect(1)
equal(host.values.pagina, 2, "the third button shows page 2")
equal(rows(), 12, "eleven rows and the defaults")
check(math.abs(Menu.mMenuSpacingY - 10 * 8 / 11) < 1e-9, "the spacing is compressed to 8/11")
check(called("velk:abrir") and called("velk:recordar"), "opening remembers the page")
host.calls = {}
onSelect(1)
check(called("velk:guardar"), "CONFIRM saves")
equal(host.values.pagina, 5, "CONFIRM goes back to page 5")
equal(Menu.mCurrentMenuItem, 3, "on the button it came from")
equal(Menu.mMenuSpacingY, 10, "the saved spacing is back")
onSelect(1)
Menu.mCurrentMenuItem = 10
host.calls = {}
onBack(1)
check(Menu.reverted and called("velk:descartar"), "BACK reverts")
equal(sfx.played[table.getn(sfx.played)], "cancel", "with the cancel sound")
equal(host.values.pagina, 5, "BACK goes back to page 5")
Menu.mCurrentMenuItem = 1
onSelect(1)
equal(host.values.pagina, 1, "the first button shows page 1")
equal(Menu.mCurrentMenuItem, 1, "a new page starts on row 1")
equal(rows(), 10, "page 1: five engine rows, four more and the defaults")
-- The defaults row: moving it resets and rebuilds without opening again.
local before = Menu.activations
host.calls = {}
Menu.mMenuObjects[rows()].get(1)
onItemIncrease(1)
check(called("velk:por_defecto") and not called("velk:abrir"), "the defaults row resets the page")
equal(Menu.activations, before + 1, "and the page is rebuilt")
-- A toggle row goes through the bridge.
Menu.mMenuObjects[1].get(3)
equal(host.values.filtro, 3, "a toggle sets its key")
Menu.mMenuObjects[7].get(0.554)
equal(host.values.volumen, 55, "the volume slider sets a percentage")
equal(Menu.mMenuObjects[7].get(), 0.55, "and reads it back as 0..1")

-- Page 3 without and with window sizes.
host.values.pagina = 3
Menu:customActivate()
equal(rows(), 3, "page 3 without window sizes")
host.handlers.ventanas = function() return 2 end
host.handlers.ventana_ancho = function(i) return 960 + i end
host.handlers.ventana_alto = function(i) return 720 end
host.handlers.gs_en_uso = function() return 1 end
Menu:customActivate()
equal(rows(), 4, "page 3 with window sizes")
equal(Menu.mMenuObjects[2].mValueMappings[2][1], "961 x 720", "a size's label")
equal(Menu.mMenuObjects[3].mValueMappings[1][1], "CPU (ON RESTART)", "the renderer not in use")

-- Page 4: the port list and the password row while hosting.
local function portLabels(port)
  host.values.red_puerto = port
  host.values.pagina = 4
  Menu:customActivate()
  local t = {}
  for _, m in ipairs(Menu.mMenuObjects[2].mValueMappings) do table.insert(t, m[1]) end
  return table.concat(t, ",")
end
equal(portLabels(50652), "50650,50651,50652,50653,50654,50655", "ports with 50652")
equal(portLabels(50700), "50650,50651,50652,50653,50654,50655,50700", "ports with 50700")
equal(portLabels(1234), "1234,50650,50651,50652,50653,50654,50655", "ports with 1234")
host.values.red_anfitrion = 1
host.values.red_direcciones = 0
Menu:customActivate()
equal(rows(), 8, "page 4's rows")
equal(Menu.mMenuObjects[6].mValueMappings[1][1], "-", "no address")
Menu.mCurrentMenuItem = 7
onSelect(1)
equal(sfx.played[table.getn(sfx.played)], "cancel", "no keyboard while hosting")

-- With hosting off the password row opens the game's keyboard; its confirm
-- types the letters into the host and rebuilds the page.
host.values.red_anfitrion = 0
gPopupKeyboard = {}
local pushed, popped = nil, false
local gameOutcome = function(o) host.lastOutcome = o end
graph = { outcome = gameOutcome, push = function(g) pushed = g end, pop = function() popped = true end }
vKeyboardMgr = { getText = function() return "abcdefgh" end, setText = function(t) host.keyboardText = t end }
Menu:customActivate()
Menu.mCurrentMenuItem = 7
local activations = Menu.activations
onSelect(1)
equal(sfx.played[table.getn(sfx.played)], "accept", "the keyboard opens")
equal(pushed, "FrontEnd/Graph/Keyboard.fxg", "through the keyboard graph")
equal(gPopupKeyboard.mMinLength, 8, "at least 8 characters")
check(gPopupKeyboard.mPasswordStars, "shown as stars")
graph.outcome("SomethingElse")
equal(host.lastOutcome, "SomethingElse", "other outcomes reach the game")
host.calls = {}
graph.outcome("ConfirmKeyboardChange")
check(called("velk:red_clave_empezar") and called("velk:red_clave_poner"), "the password is typed into the host")
local letters = 0
for _, c in ipairs(host.calls) do if c == "velk:red_clave_letra" then letters = letters + 1 end end
equal(letters, 8, "letter by letter")
equal(graph.outcome, gameOutcome, "the game's outcome is put back")
check(popped and host.keyboardText == "" and not gPopupKeyboard.mPasswordStars, "the keyboard is closed")
equal(Menu.activations, activations + 1, "and the page rebuilt")
for _, c in ipairs(host.calls) do check(string.sub(c, 1, 8) ~= "refused:", "the host took " .. c .. " from the page") end

-- Hosting switched on through its row, as the game's menu calls the row's
-- function; the same key from outside the page is refused.
host.values.pagina = 4
Menu:customActivate()
host.calls = {}
Menu.mMenuObjects[1].get(1)
equal(host.values.red_anfitrion, 1, "hosting switched on from the page")
check(not called("refused:red_anfitrion"), "through the page's chain")
equal(os.getenv("velk:red_anfitrion", 0), nil, "not from outside the page")
equal(host.values.red_anfitrion, 1, "which changes nothing")
host.values.red_anfitrion = 0

-- The pause menu from a race shows page 1 without the defaults row.
host.values.pagina = 1
Menu:pauseCustomActivate()
equal(rows(), 9, "page 1 in the pause menu")

-- The options menu entry.
resetHost()
resetGame()
local added = {}
Menu.addMenuItem = function(self, i, text, outcome, help, callback) table.insert(added, { text, outcome, callback }) end
runPatch("entrada_opciones")
Menu:addMenuItem(1, "MEN_DS", "DisplaySettings", "help", function() end)
Menu:addMenuItem(2, "MEN_X", "Other", "help", nil)
equal(table.getn(added), 3, "the display settings item gets a PC OPTIONS item after it")
equal(added[2][1], "PC OPTIONS", "its title")
added[2][3]()
equal(host.values.pagina, 5, "it opens page 5")
added[1][3]()
equal(host.values.pagina, 0, "the game's item opens the game's page")

-- The pause menu's photo mode.
resetHost()
resetGame()
pause = { continue = "c", option_enabled = function(x) return "enabled " .. x end }
PauseMenu = { mMenuTextItems = { "PAU_CONT", "PAU_RPLYS", "PAU_QUIT" }, mMenuCallbackItems = { 1, 2, 3 },
  mMenuValidators = { 1, 2, 3 }, actionContinue = function() PauseMenu.continued = true end }
runPatch("pausa")
equal(PauseMenu.mMenuTextItems[3], "PHOTO MODE", "photo mode after the replays")
equal(PauseMenu.mMenuValidators[3], "enabled c", "with the continue validator")
PauseMenu.mMenuCallbackItems[3]()
check(called("velk:modo_foto") and PauseMenu.continued, "photo mode asked for, the game continues")
PauseMenu = { mMenuTextItems = { "PAU_CONT" }, mMenuCallbackItems = { 1 }, actionContinue = function() end }
runPatch("pausa")
equal(table.getn(PauseMenu.mMenuTextItems), 1, "no replay item: nothing added")

-- The replay menu: photo mode and the controls screen at 2 and 3.
resetHost()
resetGame()
gConfirm = { start = function(text, button, closed) gConfirm.text, gConfirm.closed = text, closed end }
graph = { pop = function() graph.popped = true end }
ReplayMenu = { onInit = function() ReplayMenu.mMenuTextItems = { "PAU_CR", "PAU_QUIT" }
    ReplayMenu.mMenuCallbackItems = { 1, 2 } ReplayMenu.mMenuValidators = { "v1", "v2" } end,
  actionContinue = function() ReplayMenu.continued = true end, mOutcomeSent = true }
runPatch("repeticion")
ReplayMenu.onInit()
equal(table.concat(ReplayMenu.mMenuTextItems, ","), "PAU_CR,PHOTO MODE,CONTROLS,PAU_QUIT", "the replay menu's items")
equal(ReplayMenu.mMenuValidators[2], "v1", "photo mode is valid as the first item")
ReplayMenu.mMenuCallbackItems[3]()
check(string.find(gConfirm.text, "Triangle: camera", 1, true) ~= nil, "the controls text")
gConfirm.closed()
check(graph.popped and ReplayMenu.mOutcomeSent == false, "closing pops the graph")
ReplayMenu.mMenuCallbackItems[2]()
check(called("velk:modo_foto") and ReplayMenu.continued, "photo mode from the replay")

-- The pre-race set-up: player 1 takes the driver the host names.
resetHost()
resetGame()
local current, driver, team, track = 2, nil, nil, 1
game.num_teams = function() return 2 end
game.teaminfo = function(t) return { shortname = "T" .. t, driver1 = "d" .. t .. "a", driver2 = "d" .. t .. "b" } end
game.trackinfo = function(n) return { shortname = "C" .. n } end
game.gamemode = function() return 7 end
game.mode_custom_race_1p, game.mode_testdrive = 7, 8
game.track = function(n) if n then track = n end return track end
game.playercurrent = function(p) if p then current = p end return current end
game.playerdriver = function(d) if d then driver = d end return driver end
game.playerteam = function(t) if t then team = t end return team end
host.handlers.carrera_circuito = function() return 5 end
host.handlers["carrera_piloto:d2b"] = function() return 1 end
runPatch("precarrera")
Menu:customActivate()
equal(track, 5, "the circuit asked for")
equal(driver, "d2b", "the driver asked for")
equal(team, 2, "and the driver's team")
equal(current, 2, "the current player is put back")

-- The laps slider.
resetHost()
resetGame()
local distance = 0.5
game.optionsgamemode = function() return 1 end
game.track = function() return 4 end
game.racedistance = function(mode, d) if d then distance = d end return distance end
game.downloadweather = function() return false end
game.is_update_active = function() return false end
game.fuelandwear = function() end
game.climate = function() return 0 end
localised.string = function() return "3 LAPS" end
Menu.mRaceDistance = { addValue = function() end, setSliderPercentage = function(self, d) self.shown = d end }
host.handlers.vueltas_gp = function() return 58 end
host.handlers.vueltas_de = function(x) return math.min(math.ceil(58 * x), 58) end
host.handlers.vueltas_distancia = function(n) if n >= 58 then return 1 end return (n - 0.5) / 58 end
runPatch("vueltas")
distance = 1 / 58 * 0.5
Menu.mRaceDistance:addValue(-1)
equal(Menu.mRaceDistance.mValueStr, "1 LAP", "one lap: the final S dropped")
distance = 1
Menu.mRaceDistance:addValue(1)
equal(Menu.mRaceDistance.mValueStr, "58 LAPS", "at most the Grand Prix")
equal(Menu.mRaceDistance.shown, 1, "the slider shows the distance")

-- Opponent level rows.
resetHost()
resetGame()
game.rookie, game.semipro, game.professional = "r", "s", "p"
local level = "s"
game.aidifficulty = function(mode, l) if l then level = l end return level end
game.optionsgamemode = function() return 1 end
Menu.mOpponentAI = { setGetFunction = function(self, f) self.get = f end }
host.handlers.ia_fila = function(n) if n == nil then return nil end return 70 end
host.handlers.ia_elegir = function(v) return 2 end
runPatch("dificultad")
equal(table.getn(Menu.mOpponentAI.mValueMappings), 11, "eleven steps")
equal(Menu.mOpponentAI.mValueMappings[6][1], "VAR_MEDIUM", "50 is the game's medium")
equal(Menu.mOpponentAI.get(), 70, "the row shows the host's value")
Menu.mOpponentAI.get(100)
equal(level, "p", "choosing sets the game's level")

if failures > 0 then os.exit(1) end
print("pages: every check passed")
