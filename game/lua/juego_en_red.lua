-- Page 4, JUEGO EN RED PC: hosting on and off, port, picture quality, public
-- addresses, the hosting state and address, and the password, typed on the
-- game's keyboard or drawn at random. Rebuilt from the host's status each
-- time it is shown.
return function(fila, T, onoff, lista, G, rehacer, pausa, porDefecto)
  local fijo = G("red_anfitrion") == 1
  local nota = ""
  if fijo then nota = T(" Fija mientras el anfitri\195\179n est\195\161 encendido.", " Fixed while hosting is on.") end
  local actualizar = T(" Izquierda o derecha: actualizar.", " Left or right: refresh.")

  -- A network row: a refused or adjusted value rebuilds the page.
  local function filaRed(clave, titulo, valores, ayuda)
    local item = fila(clave, titulo, valores, ayuda)
    item:setGetFunction(function(v)
      if v ~= nil then
        G(clave, v)
        if clave == "red_anfitrion" or G(clave) ~= v then rehacer() end
      end
      return G(clave)
    end)
    return item
  end

  -- An information row: one text, moving it refreshes the page.
  local function solo(titulo, texto, ayuda)
    local item = fila("", titulo, { { texto, 1 }, { texto, 0 }, { texto, 2 } }, ayuda)
    item:setGetFunction(function(v)
      if v ~= nil and v ~= 0 then rehacer() end
      return 0
    end)
    return item
  end

  local function texto(clave)
    local t = ""
    local n = G(clave) or 0
    for j = 0, n - 1 do
      local c = G(clave, j)
      if c == nil then t = t .. "?" else t = t .. string.char(c) end
    end
    return t
  end

  filaRed("red_anfitrion", T("ANFITRI\195\147N", "HOST"), { { T("APAGADO", "OFF"), 0 }, { T("ENCENDIDO", "ON"), 1 } },
    T("Otro PC se une como jugador 2 a pantalla partida (SPLIT SCREEN). Puerto, calidad y direcciones se fijan al encenderlo.",
      "Another PC joins as player 2 in split screen (SPLIT SCREEN). Port, quality and addresses are fixed when it starts."))
  do
    local puerto = G("red_puerto") or 50650
    local puertos = {}
    local puesto = false
    for p = 50650, 50655 do
      if not puesto and puerto < p then
        table.insert(puertos, { tostring(puerto), puerto })
        puesto = true
      end
      if p == puerto then puesto = true end
      table.insert(puertos, { tostring(p), p })
    end
    if not puesto then table.insert(puertos, { tostring(puerto), puerto }) end
    filaRed("red_puerto", T("PUERTO", "PORT"), puertos,
      T("El puerto TCP en el que este PC espera al invitado; el invitado escribe el mismo.",
        "The TCP port this PC waits on for the guest; the guest types the same one.") .. nota)
  end
  filaRed("red_calidad", T("CALIDAD DE LA IMAGEN", "PICTURE QUALITY"),
    { { T("BAJA", "LOW"), 0 }, { T("MEDIA", "MEDIUM"), 1 }, { T("ALTA", "HIGH"), 2 } },
    T("La imagen que recibe el invitado: baja 4 Mbit/s, media 8, alta 15. Si le va a saltos, b\195\161jala.",
      "The picture the guest gets: low 4 Mbit/s, medium 8, high 15. If it stutters, lower it.") .. nota)
  filaRed("red_publicas", T("DIRECCIONES P\195\154BLICAS", "PUBLIC ADDRESSES"), { { "NO", 0 }, { T("S\195\141", "YES"), 1 } },
    T("No: solo invitados de la red local o de una VPN privada (Tailscale, ZeroTier). S\195\173: tambi\195\169n Hamachi, Radmin VPN o Internet.",
      "No: only guests on the local network or a private VPN (Tailscale, ZeroTier). Yes: also Hamachi, Radmin VPN or the Internet.") .. nota)

  local estado = G("red_estado") or 0
  local puertoActivo = G("red_puerto_activo") or 0
  do
    local estados = {
      [1] = { T("EMPEZANDO", "STARTING"), T("El anfitri\195\179n est\195\161 empezando.", "The host is starting.") },
      [2] = { T("ESPERANDO AL INVITADO", "WAITING FOR THE GUEST"),
        T("El invitado abre Jugar en red - Invitado y escribe la direcci\195\179n, el puerto y la contrase\195\177a.",
          "The guest opens Netplay - Guest and types the address, the port and the password.") },
      [3] = { T("INVITADO CONECTADO", "GUEST CONNECTED"), T("El invitado es el jugador 2.", "The guest is player 2.") },
      [4] = { T("NO SE PUDO EMPEZAR", "COULD NOT START"),
        T("El motivo sale arriba del juego.", "The reason is shown at the top of the game.") },
    }
    local e = estados[estado] or { T("APAGADO", "OFF"),
      T("Enciende ANFITRI\195\147N para que otro PC se una.", "Turn HOST on so another PC can join.") }
    local ayuda = e[2]
    if estado == 3 then
      local invitado = texto("red_invitado")
      if invitado ~= "" then ayuda = T("El invitado, desde ", "The guest, from ") .. invitado .. T(", es el jugador 2.", ", is player 2.") end
    elseif estado == 4 then
      local motivo = texto("red_motivo")
      if motivo ~= "" then
        if string.sub(motivo, -1) ~= "." then motivo = motivo .. "." end
        ayuda = T("Motivo: ", "Reason: ") .. motivo
      end
    end
    solo(T("ESTADO", "STATE"), e[1], ayuda .. actualizar)
  end
  do
    local direcciones = {}
    local cuantas = G("red_direcciones") or 0
    for i = 0, cuantas - 1 do
      local octetos = {}
      for k = 0, 3 do table.insert(octetos, tostring(G("red_octeto", 4 * i + k) or 0)) end
      table.insert(direcciones, table.concat(octetos, "."))
    end
    local primera, ayuda = "-", T("Con el anfitri\195\179n encendido, d\195\179nde se conecta el invitado.",
      "With the host on, where the guest connects.")
    if table.getn(direcciones) > 0 then
      primera = direcciones[1] .. ":" .. puertoActivo
      ayuda = T("Este PC: ", "This PC: ") .. table.concat(direcciones, T(" o ", " or ")) .. T(", puerto ", ", port ") ..
        puertoActivo .. "."
    end
    solo(T("DIRECCI\195\147N", "ADDRESS"), primera, ayuda .. actualizar)
  end
  do
    local clave = texto("red_clave_ver")
    if clave == "" then clave = T("AL AZAR", "RANDOM") end
    local ayuda = T("X: escribirla con el teclado (de 8 a 32 caracteres). Izquierda o derecha: una al azar al encender. Nunca se guarda.",
      "X: type it on the keyboard (8 to 32 characters). Left or right: a random one when it starts. It is never saved.")
    if fijo then
      ayuda = T("La que escribe el invitado. Fija mientras el anfitri\195\179n est\195\161 encendido. Nunca se guarda.",
        "The one the guest types. Fixed while hosting is on. It is never saved.")
    end
    local titulo = T("CONTRASE\195\145A", "PASSWORD")
    local item = fila("", titulo, { { clave, 1 }, { clave, 0 }, { clave, 2 } }, ayuda)
    item:setGetFunction(function(v)
      if v ~= nil and v ~= 0 then
        if not fijo then G("red_clave_azar") end
        rehacer()
      end
      return 0
    end)
    local fin = table.getn(lista)
    lista[fin][3] = function(hecho)
      if G("red_anfitrion") == 1 then
        sfx.play(sfx.cancel)
        return
      end
      sfx.play(sfx.accept)
      local teclado = gPopupKeyboard
      teclado.mTitle = titulo
      teclado.mMinLength = 8
      teclado.mMaxLength = 32
      teclado.mPasswordStars = true
      teclado.mCapitalsOnly = true
      teclado.mNameSelected = true
      teclado.mKeepContent = true
      teclado.mCallback = nil
      local salida = graph.outcome
      graph.outcome = function(resultado)
        if resultado ~= "ConfirmKeyboardChange" and resultado ~= "CancelKeyboardChange" then
          return salida(resultado)
        end
        graph.outcome = salida
        if resultado == "ConfirmKeyboardChange" then
          local escrito = vKeyboardMgr.getText()
          G("red_clave_empezar")
          for j = 1, string.len(escrito) do G("red_clave_letra", string.byte(escrito, j)) end
          G("red_clave_poner")
        end
        vKeyboardMgr.setText("")
        graph.pop()
        teclado.mPasswordStars = false
        teclado.mCapitalsOnly = false
        hecho()
      end
      graph.push("FrontEnd/Graph/Keyboard.fxg")
    end
  end
  porDefecto(T("Izquierda o derecha: puerto, calidad y direcciones p\195\186blicas vuelven a sus valores por defecto. CONFIRM los guarda.",
    "Left or right: port, quality and public addresses go back to their default values. CONFIRM saves them.") .. nota)
end
