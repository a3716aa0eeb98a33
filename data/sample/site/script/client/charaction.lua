-- How long actions last and how hit reactions move a character. The
-- client asks CharAction.getActionDuration(id) for the length of a hit
-- reaction (6 and 33) and CharAction.getOffsetAttacked(id, t) for the
-- displacement t seconds into it: a table {x, y, z}, taken back along the
-- character's facing.
CharAction = {
    -- Seconds a character knocked out of the battle flies.
    DIE_FLY_CULLET_TIME = 1.0,
    durations = { [6] = 0.5, [33] = 0.6 },
}

function CharAction.getActionDuration(id)
    return CharAction.durations[id] or 0.4
end

-- A short push back that eases out and returns: 0.3 units at its height.
function CharAction.getOffsetAttacked(id, t)
    local length = CharAction.getActionDuration(id)
    if t < 0 then t = 0 end
    if t > length then t = length end
    local d = 0.3 * math.sin(math.pi * t / length)
    return { d, 0, d }
end

-- Per-character script data: the client calls initialize when a character
-- is made and release when it goes.
Char = { count = 0 }

function Char.initialize(char)
    Char.count = Char.count + 1
    return true
end

function Char.release(char)
    if Char.count > 0 then Char.count = Char.count - 1 end
end
