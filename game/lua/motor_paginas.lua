-- PC pages engine: the game's display settings screen also shows the PC
-- pages (1 graphics, 2 settings, 3 display, 4 netplay, 5 the list of them).
-- Page 0 is the game's own screen. Values go through os.getenv("velk:...").
if Menu and Menu.customActivate and Menu.pauseCustomActivate and Menu.insertItem then
  local G = os.getenv
  local velk = {
    filas = nil, espaciado = nil, ultima = nil, rehacer = false,
    recordada = false, principal = false, cursor5 = 1,
    ajuste = Menu.mButtonAdjustFunc,
    trozos = { "", "=velk:ajustes-pc", "=velk:pantalla-pc", "=velk:juego-en-red", "=velk:opciones-pc" },
    juego = {
      customActivate = Menu.customActivate, pauseCustomActivate = Menu.pauseCustomActivate,
      customDeactivate = Menu.customDeactivate, onSelect = onSelect, onBack = onBack,
      onDeSelect = onDeSelect, onItemIncrease = onItemIncrease, onItemDecrease = onItemDecrease,
    },
  }

  local titulos = {
    { "GR\195\129FICOS PC", "PC GRAPHICS" }, { "AJUSTES PC", "PC SETTINGS" },
    { "PANTALLA PC", "PC DISPLAY" }, { "JUEGO EN RED PC", "PC NETPLAY" }, { "OPCIONES PC", "PC OPTIONS" },
  }
  local function tituloDe(n) return T(titulos[n][1], titulos[n][2]) end

  local function copia(clase)
    local o = {}
    for k, v in pairs(clase) do o[k] = v end
    return o
  end

  local onoff = { { "VAR_OFF", 0 }, { "VAR_ON", 1 } }

  -- A toggle row whose value goes through the bridge.
  local function fila(clave, titulo, valores, ayuda)
    local item = copia(ClassConfigMenuToggleItem)
    item.mTitle = titulo
    item.mValueMappings = valores
    item.hasChanged = function() return false end
    item:setGetFunction(function(v)
      if v ~= nil then G("velk:" .. clave, v) end
      return G("velk:" .. clave)
    end)
    table.insert(velk.filas, { item, ayuda })
    return item
  end

  local function pedirRehacer() velk.rehacer = true end

  local function bridge(clave, numero)
    if numero == nil then return G("velk:" .. clave) end
    return G("velk:" .. clave, numero)
  end

  local function porDefecto(ayuda)
    local aplicar = T("APLICAR", "APPLY")
    local item = fila("por_defecto", T("VALORES POR DEFECTO", "DEFAULT VALUES"),
      { { aplicar, 1 }, { aplicar, 0 }, { aplicar, 2 } }, ayuda)
    item:setGetFunction(function(v)
      if v ~= nil and v ~= 0 then
        G("velk:por_defecto")
        pedirRehacer()
      end
      return 0
    end)
  end

  -- A slider row: the option in percent, the slider 0..1.
  local function deslizador(clave, titulo, ayuda)
    local item = copia(ClassSlider)
    item.mTitle = titulo
    item.hasChanged = function() return false end
    item:setGetFunction(function(v)
      if v ~= nil then G("velk:" .. clave, math.floor(v * 100 + 0.5)) end
      local actual = G("velk:" .. clave)
      if actual ~= nil then return actual / 100 end
    end)
    table.insert(velk.filas, { item, ayuda })
  end

  local function correrTrozo(nombre, pausa)
    local f = loadstring("", nombre)
    if not f then return end
    setfenv(f, getfenv(1))
    local pagina = f()
    if type(pagina) == "function" then
      pagina(fila, T, onoff, velk.filas, bridge, pedirRehacer, pausa, porDefecto, deslizador)
    end
  end

  local function filasGraficos(pausa)
    fila("filtro", T("FILTRO DE IMAGEN", "IMAGE FILTER"),
      { { T("CERCANO", "NEAREST"), 0 }, { T("BILINEAL", "BILINEAR"), 1 }, { T("N\195\141TIDO", "SHARP"), 2 },
        { "FSR 1", 3 }, { "CRT", 4 } },
      T("C\195\179mo se ampl\195\173a la imagen: p\195\173xeles, suave, n\195\173tida, FSR 1 (ampl\195\173a y enfoca) o CRT (televisi\195\179n antigua).",
        "How the picture is scaled: pixels, smooth, sharp, FSR 1 (upscales and sharpens) or CRT (old TV look)."))
    fila("supersampling", "SUPERSAMPLING", { { "X1", 1 }, { "X2", 2 }, { "X4", 4 }, { "X8", 8 }, { "X16", 16 } },
      T("Bordes m\195\161s suaves. Cuanto m\195\161s alto, m\195\161s trabajo para la tarjeta gr\195\161fica.",
        "Smoother edges. The higher, the more work for the graphics card."))
    fila("alta_resolucion", T("DOBLE RESOLUCI\195\147N", "DOUBLE RESOLUTION"), onoff,
      T("La imagen con el doble de ancho y de alto. Necesita supersampling X4 o m\195\161s.",
        "The picture at twice the width and height. Needs supersampling X4 or more."))
    fila("vsync", T("SINCRONIZACI\195\147N VERTICAL", "VERTICAL SYNC"), onoff,
      T("La imagen cambia al ritmo del monitor, sin cortes. El juego va a la misma velocidad.",
        "The picture changes with the monitor, without tearing. The game runs at the same speed."))
    fila("mostrar_fps", T("CONTADOR DE FPS", "FPS COUNTER"), onoff,
      T("Los fotogramas por segundo del juego (p. ej. 50 FPS), arriba a la derecha.",
        "The game's frames per second (e.g. 50 FPS), at the top right."))
    correrTrozo("=velk:graficos-pc", pausa)
  end

  local function construir(n, pausa)
    velk.filas = {}
    if n == 1 then filasGraficos(pausa) else correrTrozo(velk.trozos[n], pausa) end
  end

  local function mostrar(pausa, n, rehaciendo)
    if not rehaciendo and n ~= 5 then
      G("velk:abrir")
      if velk.recordada then G("velk:recordar") end
    end
    construir(n, pausa)
    Menu.mMenuObjects = {}
    Menu.mHelpText = {}
    local cuantas = table.getn(velk.filas)
    for i = 1, cuantas do Menu:insertItem(velk.filas[i][1], velk.filas[i][2]) end
    if cuantas > 9 then
      if velk.espaciado == nil then velk.espaciado = Menu.mMenuSpacingY end
      Menu.mMenuSpacingY = velk.espaciado * 8 / (cuantas - 1)
    end
    Menu:onActivate()
  end

  local function cambioDePagina(n)
    if n ~= velk.ultima then
      Menu.mCurrentMenuItem = 1
      Menu.mPreviousMenuItem = 1
    end
    velk.ultima = n
  end

  local function aplicarBotones()
    if velk.pagina == 5 then
      if gNavigationButtons and gNavigationButtons.setSelectBack then gNavigationButtons.setSelectBack() end
    elseif velk.ajuste then
      velk.ajuste()
    end
  end

  local function entrar(self, n, cursor)
    G("velk:pagina", n)
    velk.filas = nil
    if velk.espaciado ~= nil then
      Menu.mMenuSpacingY = velk.espaciado
      velk.espaciado = nil
    end
    cambioDePagina(n)
    if cursor then
      Menu.mCurrentMenuItem = cursor
      Menu.mPreviousMenuItem = cursor
    end
    velk.rehacer = false
    velk.pagina = n
    velk.recordada = n >= 1 and n <= 4
    velk.principal = velk.recordada or n == 5
    if velk.principal then
      Menu.mMenuTitle = tituloDe(n)
      mostrar(false, n, false)
      aplicarBotones()
    else
      Menu.mMenuTitle = "MEN_DS"
      velk.juego.customActivate(self)
    end
  end
  velk.entrar = entrar

  Menu.customActivate = function(self)
    entrar(self, G("velk:pagina") or 0, nil)
  end

  Menu.pauseCustomActivate = function(self)
    velk.filas = nil
    velk.recordada = false
    velk.principal = false
    local n = G("velk:pagina") or 0
    cambioDePagina(n)
    velk.pagina = n
    if n == 1 then
      Menu.mMenuTitle = tituloDe(1)
      Menu.mDialogTitle = tituloDe(1)
      mostrar(true, 1, false)
    else
      Menu.mMenuTitle = "MEN_DS"
      Menu.mDialogTitle = localised.string("MEN_DS")
      velk.juego.pauseCustomActivate(self)
    end
  end

  if velk.juego.customDeactivate then
    Menu.customDeactivate = function(self)
      velk.juego.customDeactivate(self)
      velk.filas = nil
    end
  end

  local function filaActual()
    if velk.filas == nil then return nil end
    return velk.filas[Menu.mCurrentMenuItem]
  end

  onSelect = function(p)
    local actual = filaActual()
    if velk.principal and actual and type(actual[3]) == "function" then
      actual[3](function()
        mostrar(false, velk.pagina, true)
        aplicarBotones()
      end)
      return
    end
    if velk.pagina == 5 and velk.filas and actual and actual[3] then
      sfx.play(sfx.accept)
      velk.cursor5 = Menu.mCurrentMenuItem
      entrar(Menu, actual[3], nil)
      return
    end
    if velk.filas then G("velk:guardar") end
    if velk.principal then
      sfx.play(sfx.accept)
      entrar(Menu, 5, velk.cursor5)
      return
    end
    if velk.juego.onSelect then return velk.juego.onSelect(p) end
  end

  local function despuesDeCambiar()
    if velk.rehacer and velk.filas then
      velk.rehacer = false
      mostrar(false, velk.pagina, true)
      aplicarBotones()
    end
  end

  onItemIncrease = function(p)
    if velk.juego.onItemIncrease then velk.juego.onItemIncrease(p) end
    despuesDeCambiar()
  end

  onItemDecrease = function(p)
    if velk.juego.onItemDecrease then velk.juego.onItemDecrease(p) end
    despuesDeCambiar()
  end

  local function cancelar(p, sonido, delJuego)
    if velk.recordada and p == 1 then
      Menu:revertValues()
      G("velk:descartar")
      sfx.play(sonido)
      entrar(Menu, 5, velk.cursor5)
      return
    end
    if delJuego then return delJuego(p) end
  end

  onBack = function(p) return cancelar(p, sfx.cancel, velk.juego.onBack) end
  onDeSelect = function(p) return cancelar(p, sfx.back, velk.juego.onDeSelect) end
end
