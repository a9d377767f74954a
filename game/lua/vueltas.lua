-- RACE OPTIONS: the race-distance slider counts laps, from one lap to the
-- whole Grand Prix of the chosen circuit, when the host knows its laps.
if Menu and Menu.mRaceDistance and Menu.mRaceDistance.addValue then
  local G = os.getenv
  local distancia = Menu.mRaceDistance
  local sumarDelJuego = distancia.addValue

  -- The game's "3 laps" text for n laps.
  local function textoVueltas(n)
    local t = localised.string("MSC_3LAPS")
    if n == 1 and string.sub(t, -1) == "S" then t = string.sub(t, 1, -2) end
    return (string.gsub(t, "3", tostring(n)))
  end

  distancia.addValue = function(self, paso)
    local modo = game.optionsgamemode()
    local total = G("velk:vueltas_gp", game.track())
    if total == nil then return sumarDelJuego(self, paso) end
    local n = G("velk:vueltas_de", game.racedistance(modo)) + paso
    local minimo = 1
    if game.downloadweather() and game.is_update_active() and game.climate(modo) == game.fromfile then
      minimo = G("velk:vueltas_de", 0.2)
    end
    if n < minimo then
      n = minimo
    elseif n > total then
      n = total
    elseif paso ~= 0 then
      sfx.play(sfx.move)
    end
    local d = G("velk:vueltas_distancia", n)
    game.racedistance(modo, d)
    if d < 0.1 then
      game.fuelandwear(modo, game.noeffect)
    elseif modo ~= game.optionsmode_splitscreen and modo ~= game.optionsmode_tvmode then
      if d == 1 then game.fuelandwear(modo, game.alwaysrealistic) else game.fuelandwear(modo, game.scaledwithdistance) end
    end
    self.mValueStr = textoVueltas(n)
    self:setSliderPercentage(d)
  end

  local insertarDelJuego = Menu.insertItem
  Menu.insertItem = function(self, item, ayuda, a, b)
    if item == distancia then
      local total = G("velk:vueltas_gp", game.track())
      if total ~= nil then
        ayuda = T("De 1 vuelta a todo el Gran Premio: ", "From 1 lap to the whole Grand Prix: ") .. total .. T(" vueltas.", " laps.")
      end
    end
    return insertarDelJuego(self, item, ayuda, a, b)
  end
end
