-- The profile options of the pause menu lead to GRÁFICOS PC: after the last
-- "goTVSettings" item, a new item opens page 1 in the display settings.
if Menu and Menu.mMenuOutcomeItems and Menu.mMenuTextItems and Menu.mMenuCallbackItems then
  local G = os.getenv
  local ultimo = nil
  for i = 1, table.getn(Menu.mMenuOutcomeItems) do
    if Menu.mMenuOutcomeItems[i] == "goTVSettings" then ultimo = i end
  end
  if ultimo then
    local delJuego = Menu.mMenuCallbackItems[ultimo]
    Menu.mMenuCallbackItems[ultimo] = function(a, b)
      G("velk:pagina", 0)
      if delJuego then return delJuego(a, b) end
    end
    table.insert(Menu.mMenuTextItems, ultimo + 1, T("GR\195\129FICOS PC", "PC GRAPHICS"))
    table.insert(Menu.mMenuOutcomeItems, ultimo + 1, "goTVSettings")
    table.insert(Menu.mMenuCallbackItems, ultimo + 1, function(a, b)
      G("velk:pagina", 1)
      if delJuego then return delJuego(a, b) end
    end)
    if Menu.mHelpText then
      table.insert(Menu.mHelpText, ultimo + 1,
        T("Gr\195\161ficos del PC: filtro, supersampling, sincronizaci\195\179n vertical, contador de FPS, pantalla, volumen y detalle de los coches.",
          "PC graphics: image filter, supersampling, vertical sync, FPS counter, screen mode, volume and car detail."))
    end
    if Menu.mMenuSelectableItems then table.insert(Menu.mMenuSelectableItems, ultimo + 1, true) end
  end
end
