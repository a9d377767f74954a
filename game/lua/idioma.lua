-- What every patch of the game's scripts opens with (the host puts it before
-- each one; the game loads its scripts in an order of its own, so a patch
-- cannot count on another having defined it first).
-- T(es, en): the text in the game's language, Spanish or English.
local function T(es, en)
  if game and game.language and game.language() == game.spanish then return es end
  return en
end
