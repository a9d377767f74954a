-- The pre-race screen takes a race set-up given in VEXRA_CARRERA_*
-- variables: the circuit and player 1's driver, and the list of circuits and
-- teams in the log.
if Menu and Menu.customActivate then
  local G = os.getenv
  local activarDelJuego = Menu.customActivate
  Menu.customActivate = function(self)
    local r = activarDelJuego(self)
    local equipos = game.num_teams()
    if G("velk:carrera_lista") == 1 then
      for n = 1, 18 do
        local info = game.trackinfo(n)
        G("velk:carrera_nota:circuito " .. n .. " " .. tostring(info and info.shortname))
      end
      for t = 1, equipos do
        local e = game.teaminfo(t)
        G("velk:carrera_nota:equipo " .. t .. " " .. tostring(e.shortname) .. " " .. tostring(e.driver1) .. " " ..
          tostring(e.driver2))
      end
    end
    local modo = game.gamemode()
    if modo == game.mode_custom_race_1p or modo == game.mode_testdrive then
      local circuito = G("velk:carrera_circuito")
      if circuito ~= nil then game.track(circuito) end
      for t = 1, equipos do
        local e = game.teaminfo(t)
        for _, id in ipairs({ e.driver1, e.driver2 }) do
          if G("velk:carrera_piloto:" .. tostring(id)) == 1 then
            local antes = game.playercurrent()
            game.playercurrent(1)
            game.playerdriver(id)
            game.playerteam(t)
            game.playercurrent(antes)
          end
        end
      end
      G("velk:carrera_nota:modo " .. tostring(modo) .. " circuito " .. tostring(game.track()) .. " " ..
        tostring(game.playerdriver()) .. " " .. tostring(game.playerteam()))
    end
    return r
  end
end
