model.create = function() model.t = 0 end
model.destroy = function() model.t = nil end
model.update = function(ms, s) model.t = model.t + s end
model.doCycle = function(a, w, d) model.cycle = a end
model.clearCycle = function(a, d) model.cycle = nil end
model.clearAllCycle = function(d) end
model.doAction = function(a, i, o, l) end
model.removeAction = function(a) end
model.removeAllAction = function() end
