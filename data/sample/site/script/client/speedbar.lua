-- The speed bars' layout per character: five records of five 16-bit
-- values (page or bar number, x, y, style, shown).
SpeedbarDlg = { saved = {} }

function SpeedbarDlg.construe(dbid)
    local saved = SpeedbarDlg.saved[dbid]
    if saved == nil then return false end
    return saved
end

function SpeedbarDlg.save(dbid, main, bar2, bar3, bar4, bar5)
    local all = luaBuffer(50)
    local bars = { main, bar2, bar3, bar4, bar5 }
    for i = 1, 5 do
        all:CopyFrom((i - 1) * 10, bars[i], 0, 10)
    end
    SpeedbarDlg.saved[dbid] = all
end
