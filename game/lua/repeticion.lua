-- The replay menu offers photo mode and a screen of the replay controls.
if ReplayMenu and ReplayMenu.onInit and ReplayMenu.actionContinue then
  local G = os.getenv
  local controles = T(
    "Tri\195\161ngulo: c\195\161mara, las de la repetici\195\179n y despu\195\169s las de conducci\195\179n. Cruceta izquierda y derecha: otro coche; arriba y abajo: el de delante o el de detr\195\161s. R2 mantenido: adelante x2 y, tras un segundo, x4. L2 mantenido: atr\195\161s (al soltarlo salta all\195\173). SELECT: pausa y sigue. R3: modo foto. L3: muestra u oculta la ayuda. Teclado: L, J y K.",
    "Triangle: camera, the replay's and then the driving ones. D-pad left and right: another car; up and down: the car ahead or behind. Hold R2: fast-forward x2 and, after a second, x4. Hold L2: rewind (it jumps there when let go). SELECT: pause and resume. R3: photo mode. L3: show or hide the help. Keyboard: L, J and K.")
  local iniciarDelJuego = ReplayMenu.onInit
  ReplayMenu.onInit = function(a, b)
    local r = iniciarDelJuego(a, b)
    local textos, llamadas = ReplayMenu.mMenuTextItems, ReplayMenu.mMenuCallbackItems
    if textos and llamadas and textos[1] == "PAU_CR" and table.getn(llamadas) >= 1 then
      table.insert(textos, 2, T("MODO FOTO", "PHOTO MODE"))
      table.insert(llamadas, 2, function(x, y)
        G("velk:modo_foto", 1)
        return ReplayMenu.actionContinue(x, y)
      end)
      table.insert(textos, 3, T("CONTROLES", "CONTROLS"))
      table.insert(llamadas, 3, function()
        gConfirm.start(controles, localised.string("MSC_OK"), function()
          graph.pop()
          ReplayMenu.mOutcomeSent = false
        end)
      end)
      local validos = ReplayMenu.mMenuValidators
      if validos and table.getn(validos) > 0 then
        table.insert(validos, 2, validos[1])
        table.insert(validos, 3, function() return true end)
      end
    end
    return r
  end
end
