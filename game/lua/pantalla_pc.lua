-- Page 3, PANTALLA PC: picture shape, window size (when the host lists any)
-- and the renderer, which changes on restart.
return function(fila, T, onoff, lista, G, rehacer, pausa, porDefecto)
  fila("aspecto", T("FORMA DE LA IMAGEN", "PICTURE SHAPE"),
    { { T("AUTOM\195\129TICA", "AUTOMATIC"), 0 }, { "4:3", 1 }, { "16:9", 2 }, { T("P\195\141XELES CUADRADOS", "SQUARE PIXELS"), 3 } },
    T("Autom\195\161tica: la de OPCIONES DE PANTALLA (4:3 o panor\195\161mica). P\195\173xeles cuadrados: sin ajustar. F10 la cambia jugando.",
      "Automatic: the one in DISPLAY SETTINGS (4:3 or widescreen). Square pixels: not adjusted. F10 changes it while playing."))
  do
    local tamanos = {}
    local cuantos = G("ventanas") or 0
    for i = 0, cuantos - 1 do
      table.insert(tamanos, { (G("ventana_ancho", i) or 0) .. " x " .. (G("ventana_alto", i) or 0), i })
    end
    if cuantos > 0 then
      fila("tamano_ventana", T("TAMA\195\145O DE LA VENTANA", "WINDOW SIZE"), tamanos,
        T("En modo ventana (MODO DE PANTALLA, en GR\195\129FICOS PC). Si no cabe en el escritorio, se ajusta a \195\169l.",
          "In windowed mode (SCREEN MODE, in PC GRAPHICS). If it does not fit on the desktop, it is fitted to it."))
    end
  end
  do
    local reinicio = T(" (AL REINICIAR)", " (ON RESTART)")
    local cpu, gpu = "CPU", "GPU"
    if G("gs_en_uso") == 1 then cpu = cpu .. reinicio else gpu = gpu .. reinicio end
    fila("gs", T("DIBUJO DE LOS GR\195\129FICOS", "GRAPHICS RENDERER"), { { cpu, 0 }, { gpu, 1 } },
      T("GPU: en la tarjeta gr\195\161fica (Vulkan), lo normal. CPU: modo Software, m\195\161s lento. Se aplica al reiniciar el juego.",
        "GPU: on the graphics card (Vulkan), the usual. CPU: Software mode, slower. It takes effect when the game restarts."))
  end
  porDefecto(T("Izquierda o derecha: las tres filas de esta p\195\161gina vuelven a sus valores por defecto. CONFIRM los guarda.",
    "Left or right: the three rows of this page go back to their default values. CONFIRM saves them."))
end
