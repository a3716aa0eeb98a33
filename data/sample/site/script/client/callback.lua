-- Permission questions: true lets the player go on; a refusal would
-- name its reason in the chat.
CallBack = { StallPetIndex = 0 }

function CallBack.canItemTrade(item) return true end
function CallBack.canStall(player) return true end
function CallBack.canTameMob(mob) return true end
function CallBack.canTeleportFriend(friend) return true end
function CallBack.canSummonFriend(friend) return true end
function CallBack.professionLimitHint(profession) return "" end
function CallBack.PlayerTradePet(pet) return true end
function CallBack.PlayerForgetProfession(profession) return true end
