-- DIFFICULTY: the opponent level in eleven steps (0 to 100, the game's three
-- levels at 0, 50 and 100) and crash damage for the shortest races.
if Menu then
  local G = os.getenv
  local niveles = { game.rookie, game.semipro, game.professional }
  local modo = function() return game.optionsgamemode() end

  local fila = Menu.mOpponentAI
  if fila and G("velk:ia_fila", 0) ~= nil then
    local valores = {}
    for v = 0, 100, 10 do
      local etiqueta = tostring(v)
      if v == 0 then etiqueta = "VAR_EAS" elseif v == 50 then etiqueta = "VAR_MEDIUM" elseif v == 100 then etiqueta = "VAR_HAR" end
      table.insert(valores, { etiqueta, v })
    end
    fila.mValueMappings = valores
    fila:setGetFunction(function(v)
      if v ~= nil then
        local nivel = G("velk:ia_elegir", v)
        if nivel ~= nil then game.aidifficulty(modo(), niveles[nivel + 1]) end
      end
      local actual, n = game.aidifficulty(modo()), -1
      for i = 1, 3 do
        if niveles[i] == actual then n = i - 1 end
      end
      return G("velk:ia_fila", n)
    end)
  end

  local danos = Menu.mCrashDamage
  if danos and Menu.customActivate then
    local activarDelJuego = Menu.customActivate
    Menu.customActivate = function(self)
      local m = game.optionsgamemode()
      if game.gamemode() ~= game.mode_testdrive and game.racedistance(m) == 0.05 then
        danos.mValueMappings = { { "VAR_OFF", false }, { "VAR_ON", true } }
        danos:setGetFunction(function(v)
          if v ~= nil then return game.crashdamage(m, v) end
          return game.crashdamage(m)
        end)
      end
      local r = activarDelJuego(self)
      if Menu.mMenuObjects then
        for i = 1, table.getn(Menu.mMenuObjects) do
          local o = Menu.mMenuObjects[i]
          if o and o.setState then
            if i == Menu.mCurrentMenuItem then o:setState(1) else o:setState(0) end
          end
        end
      end
      if Menu.updateItemHighlight then Menu:updateItemHighlight() end
      return r
    end
  end
end
