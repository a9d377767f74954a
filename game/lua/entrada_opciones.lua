-- The options menu leads to the PC pages: the game's display settings item
-- opens the game's own page, and a second item after it opens OPCIONES PC.
if Menu and Menu.addMenuItem then
  local G = os.getenv
  local anadirDelJuego = Menu.addMenuItem
  Menu.addMenuItem = function(self, i, texto, destino, ayuda, llamada)
    if destino ~= "DisplaySettings" then return anadirDelJuego(self, i, texto, destino, ayuda, llamada) end
    anadirDelJuego(self, i, texto, destino, ayuda, function(a, b)
      G("velk:pagina", 0)
      if llamada then return llamada(a, b) end
    end)
    return anadirDelJuego(self, i + 1, T("OPCIONES PC", "PC OPTIONS"), destino,
      T("Gr\195\161ficos, pantalla, ajustes y juego en red del PC.", "The PC's graphics, display, settings and netplay."),
      function(a, b)
        G("velk:pagina", 5)
        if llamada then return llamada(a, b) end
      end)
  end
end
