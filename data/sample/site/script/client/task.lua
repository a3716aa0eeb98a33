-- Tasks and their widgets: the sample world has none yet.
Task = { tasks = {}, widgets = {} }

function Task.findByID(id) return Task.tasks[id] end
function Task.findWidgetByID(id) return Task.widgets[id] end
function Task.getParentWidget(id) return nil end
function Task.getNoChildWidgetID() return 0 end
function Task.onNPCClick(npc) return false end
function Task.onNPCShowTag(npc) return 0 end
function Task.isNPCLuaContact(npc) return false end
function Task.getNPCHello(npc) return "" end
function Task.getHelloByIndex(npc, index) return "" end
function Task.onItemUse(item) return false end
function Task.checkComplete(id) return false end
function Task.checkBeforeSend(id) return true end
function Task.checkShareBtn(id) return false end
function Task.widgetDoExe(id) return false end
function Task.calcWidgetCostGold(id) return 0 end
function Task.addTimeBuffer(id, seconds) return true end
function Task.delTimeBuffer(id) return true end
