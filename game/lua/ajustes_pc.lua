-- Page 2, AJUSTES PC: twelve rows of the PC's settings and the defaults.
return function(fila, T, onoff, lista, G, rehacer, pausa, porDefecto, deslizador)
  fila("saltar_intro", T("SALTAR V\195\141DEOS DE INICIO", "SKIP INTRO VIDEOS"), onoff,
    T("La presentaci\195\179n y la demostraci\195\179n de la pantalla de t\195\173tulo se cortan a los dos segundos.",
      "The intro and the title screen's demo stop after two seconds."))
  fila("latencia_audio", T("LATENCIA DEL SONIDO", "AUDIO LATENCY"),
    { { T("AUTOM\195\129TICA", "AUTOMATIC"), 0 }, { T("BAJA", "LOW"), 1 }, { T("ALTA", "HIGH"), 2 } },
    T("Autom\195\161tica: de 43 a 128 ms seg\195\186n el PC. Baja: 43 ms. Alta: 128 ms, para un PC lento.",
      "Automatic: 43 to 128 ms as the PC needs. Low: 43 ms. High: 128 ms, for a slow PC."))
  fila("audio_mono", T("SALIDA DE SONIDO", "SOUND OUTPUT"), { { T("EST\195\137REO", "STEREO"), 0 }, { "MONO", 1 } },
    T("Mono: los dos canales juntos, para un solo altavoz o un solo o\195\173do.",
      "Mono: both channels together, for a single speaker or one ear."))
  deslizador("vibracion", T("VIBRACI\195\147N", "VIBRATION"),
    T("La fuerza de la vibraci\195\179n del mando y del volante. Al m\195\173nimo, sin vibraci\195\179n.",
      "How strong the pad and wheel vibration is. At the minimum, no vibration."))
  fila("daltonismo", T("FILTRO PARA DALTONISMO", "COLOUR BLINDNESS FILTER"),
    { { "VAR_OFF", 0 }, { "PROTANOPIA", 1 }, { "DEUTERANOPIA", 2 }, { "TRITANOPIA", 3 } },
    T("Mueve los colores que se confunden (rojo, verde o azul) a otros que se distinguen.",
      "Moves the colours that look alike (red, green or blue) to others that can be told apart."))
  fila("tecla_foto", T("TECLA DE FOTO", "PHOTO KEY"), { { "F12", 0 }, { "F9", 1 }, { "F8", 2 }, { "VAR_OFF", 3 } },
    T("Guarda la imagen del juego a su resoluci\195\179n interna en la carpeta capturas.",
      "Saves the game's picture at its internal resolution in the capturas folder."))
  fila("hud", T("HUD DE LA CARRERA", "RACE HUD"),
    { { T("COMPLETO", "FULL"), 0 }, { T("M\195\141NIMO", "MINIMAL"), 1 }, { T("OCULTO", "HIDDEN"), 2 } },
    T("M\195\173nimo: posiciones, banderas, velocidad y marcha. Oculto: nada, para fotos. La tecla del HUD lo cambia en carrera.",
      "Minimal: positions, flags, speed and gear. Hidden: nothing, for photos. The HUD key changes it in a race."))
  fila("tecla_hud", T("TECLA DEL HUD", "HUD KEY"), { { "H", 0 }, { "F7", 1 }, { "F6", 2 }, { "VAR_OFF", 3 } },
    T("Cambia el HUD en carrera: completo, m\195\173nimo, oculto y otra vez completo.",
      "Changes the HUD in a race: full, minimal, hidden and full again."))
  fila("cargas_rapidas", T("CARGAS R\195\129PIDAS", "FAST LOADING"), onoff,
    T("Las pantallas de carga acaban en cuanto el juego ha cargado. Los fundidos y los consejos se ven igual.",
      "Loading screens end as soon as the game has loaded. Fades and tips look the same."))
  fila("fov", T("CAMPO DE VISI\195\147N", "FIELD OF VIEW"),
    { { "NORMAL", 0 }, { "+5 %", 5 }, { "+10 %", 10 }, { "+15 %", 15 }, { "+20 %", 20 }, { "+25 %", 25 }, { "+30 %", 30 } },
    T("Las c\195\161maras de la carrera m\195\161s abiertas: se ve m\195\161s a los lados. El HUD y los men\195\186s no cambian.",
      "Wider race cameras: you see more to the sides. The HUD and the menus do not change."))
  fila("tecla_modo_foto", T("TECLA DEL MODO FOTO", "PHOTO MODE KEY"), { { "F8", 0 }, { "F5", 1 }, { "P", 2 }, { "VAR_OFF", 3 } },
    T("En carrera congela el juego y deja mover la c\195\161mara: W S A D, R F, flechas, Q E, Z X o los sticks.",
      "In a race it freezes the game and frees the camera: W S A D, R F, arrows, Q E, Z X or the sticks."))
  porDefecto(T("Izquierda o derecha: las filas de esta p\195\161gina vuelven a sus valores por defecto. CONFIRM los guarda.",
    "Left or right: the rows of this page go back to their default values. CONFIRM saves them."))
end
