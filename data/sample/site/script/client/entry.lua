-- The sample game's start script: the client runs it once the GUI is up.
function OnIdle()
end
