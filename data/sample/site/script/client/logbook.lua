-- The crystals a teleport of the log book costs: one within the same
-- map, two to another.
function getCrystalCount(map, placeMap)
    if map == placeMap then
        return 1
    end
    return 2
end
