-- The sample server's online-time rule: reduced rewards from two hours,
-- none from four, reminders every half hour, quarter hour and ten minutes.
-- (Only where the client has registered its fatigue setters.)
if SetFatigueTime_DE then
    SetFatigueTime_DE(7200)
    SetFatigueTime_NO(14400)
    SetFatigueCallNormal(1800)
    SetFatigueCallDE(900)
    SetFatigueCallNO(600)
end
