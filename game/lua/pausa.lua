-- Every pause menu offers photo mode after the replay item ("PAU_RPLYS").
if PauseMenu and PauseMenu.mMenuTextItems and PauseMenu.mMenuCallbackItems and PauseMenu.actionContinue then
  local G = os.getenv
  local ultimo = nil
  for i = 1, table.getn(PauseMenu.mMenuTextItems) do
    if PauseMenu.mMenuTextItems[i] == "PAU_RPLYS" then ultimo = i end
  end
  if ultimo and table.getn(PauseMenu.mMenuCallbackItems) >= ultimo then
    table.insert(PauseMenu.mMenuTextItems, ultimo + 1, T("MODO FOTO", "PHOTO MODE"))
    table.insert(PauseMenu.mMenuCallbackItems, ultimo + 1, function(a, b)
      G("velk:modo_foto", 1)
      return PauseMenu.actionContinue(a, b)
    end)
    if PauseMenu.mMenuValidators and table.getn(PauseMenu.mMenuValidators) >= ultimo then
      table.insert(PauseMenu.mMenuValidators, ultimo + 1, pause.option_enabled(pause.continue))
    end
  end
end
