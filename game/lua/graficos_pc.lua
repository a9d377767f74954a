-- Page 1, GRÁFICOS PC, after the engine's five rows: screen mode, volume,
-- car detail, scenery distance and (outside the pause menu) the defaults.
return function(fila, T, onoff, lista, G, rehacer, pausa, porDefecto, deslizador)
  fila("pantalla", T("MODO DE PANTALLA", "SCREEN MODE"),
    { { T("VENTANA", "WINDOWED"), 0 }, { T("SIN BORDES", "BORDERLESS"), 1 }, { T("COMPLETA", "FULL SCREEN"), 2 } },
    T("Ventana, ventana sin bordes del tama\195\177o del monitor o pantalla completa.",
      "A window, a borderless window the size of the monitor or full screen."))
  deslizador("volumen", T("VOLUMEN GENERAL", "MASTER VOLUME"),
    T("El volumen de todo el sonido del juego.", "The volume of all the game's sound."))
  fila("detalle_coches", T("DETALLE DE LOS COCHES", "CAR DETAIL"),
    { { T("REDUCIDO", "REDUCED"), 0 }, { T("COMO EN PS2", "AS ON PS2"), 1 }, { T("ALTO", "HIGH"), 2 },
      { T("M\195\129XIMO", "MAXIMUM"), 3 } },
    T("Como en PS2: el detalle de la consola. Reducido: menos. Alto: al doble de distancia. M\195\161ximo: todos como el del jugador.",
      "As on PS2: the console's detail. Reduced: less. High: twice as far. Maximum: every car like the player's."))
  fila("distancia_circuito", T("DISTANCIA DEL ESCENARIO", "SCENERY DISTANCE"),
    { { T("COMO EN PS2", "AS ON PS2"), 100 }, { T("LEJOS", "FAR"), 150 }, { T("MUY LEJOS", "VERY FAR"), 200 } },
    T("Hasta d\195\179nde se ven gradas, \195\161rboles y carteles: como en PS2, 1,5 veces m\195\161s lejos o el doble.",
      "How far stands, trees and boards are drawn: as on PS2, 1.5 times as far or twice as far."))
  if not pausa then
    porDefecto(T("Izquierda o derecha: las filas de esta p\195\161gina vuelven a sus valores por defecto. CONFIRM los guarda.",
      "Left or right: the rows of this page go back to their default values. CONFIRM saves them."))
  end
end
