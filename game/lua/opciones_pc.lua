-- Page 5, OPCIONES PC: a button for each of the four PC pages.
return function(fila, T, onoff, lista)
  local botones = {
    { 1, T("GR\195\129FICOS PC", "PC GRAPHICS"),
      T("Gr\195\161ficos del PC: filtro, supersampling, sincronizaci\195\179n vertical, contador de FPS, pantalla, volumen y detalle de los coches.",
        "PC graphics: image filter, supersampling, vertical sync, FPS counter, screen mode, volume and car detail.") },
    { 3, T("PANTALLA PC", "PC DISPLAY"),
      T("Pantalla del PC: forma de la imagen, tama\195\177o de la ventana y dibujo de los gr\195\161ficos (al reiniciar).",
        "PC display: picture shape, window size and graphics renderer (on restart).") },
    { 2, T("AJUSTES PC", "PC SETTINGS"),
      T("Ajustes del PC: v\195\173deos de inicio, latencia y sonido mono, vibraci\195\179n, daltonismo y tecla de foto.",
        "PC settings: intro videos, audio latency, mono sound, vibration, colour blindness filter and photo key.") },
    { 4, T("JUEGO EN RED PC", "PC NETPLAY"),
      T("Juego en red del PC: anfitri\195\179n, puerto, calidad de la imagen, direcciones p\195\186blicas, estado y contrase\195\177a.",
        "PC netplay: host, port, picture quality, public addresses, state and password.") },
  }
  for i = 1, 4 do
    local boton = {}
    for k, v in pairs(gClassConfigMenuButton) do boton[k] = v end
    boton.setHorizontalPosition = function() end
    boton.mTitle = botones[i][2]
    boton.hasChanged = function() return false end
    table.insert(lista, { boton, botones[i][3], botones[i][1] })
  end
end
