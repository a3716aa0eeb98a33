-- Fatigue reminders, the status window and the buff list.
DlgFatigue = {}
function DlgFatigue.check(minutes) return 0 end
-- The fatigue window redrawn after the fatigue state changed.
DlgFatigue.changes = 0
function DlgFatigue.changeState() DlgFatigue.changes = DlgFatigue.changes + 1 end

Dlg_Sta = {}
function Dlg_Sta.refresh() return true end
-- The status window redrawn after the stamina changed.
function Dlg_Sta.refreshUI() return true end

-- Called after each redraw of the buff list with the number of buffs shown.
function LuaBufferRefresh(count) return true end
