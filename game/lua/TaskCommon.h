#pragma once
// Read access to the quest definitions of the scripts: the global table
// `Task` holds each task as a table, each task holds its steps ("widgets").
// Every read checks the field's Lua type; a wrong type gives one log line and
// the read's default, so a faulty script shows in the log without breaking a
// dialog. Main thread only.
#include <cstdint>
#include <string>

#include "library/luabind/luabind.h"

#pragma pack(push, 1)
// What a task step asks for, as the quest dialogs show it. Cleared to zeros
// before it is filled.
struct TaskNeedInfo {
    struct Need {
        uint8_t type;
        int32_t id;
        uint8_t hidden;  // 1 when the script's _bShow is false
        uint8_t count;
    };
    uint16_t taskId;
    uint8_t timeType;
    int32_t timeLimit;
    Need needs[4];
};
#pragma pack(pop)
static_assert(sizeof(TaskNeedInfo) == 2 + 1 + 4 + 4 * 7, "the need record has no gaps");

class LuaWidgetCommon {
public:
    static constexpr int32_t kMaxPrizes = 4;

    LuaWidgetCommon() = default;
    explicit LuaWidgetCommon(const luabind::object& widget);

    bool isValid() const { return valid_; }
    const luabind::object& object() const { return widget_; }

    int32_t getTimeType() const;
    int32_t getTimeLimit() const;
    bool getDesc(std::string& text) const;
    bool getNeedInfo(TaskNeedInfo& info, bool readShow) const;
    bool getPrizeItem(int32_t ids[kMaxPrizes], int32_t counts[kMaxPrizes]) const;
    bool getPrizePet(int32_t ids[kMaxPrizes], int32_t counts[kMaxPrizes]) const;
    bool getSelectItem(int32_t ids[kMaxPrizes], int32_t counts[kMaxPrizes]) const;
    bool getEntity(int32_t& type, int32_t& id) const;

    // Lookups through Task.findWidgetByID, Task.getParentWidget and
    // Task.getNoChildWidgetID.
    static bool getWidget(int32_t taskId, int32_t widgetId, LuaWidgetCommon& widget);
    static LuaWidgetCommon getParentWidget(int32_t taskId, int32_t widgetId);
    static int32_t getNoChildWidgetID(int32_t taskId, int32_t widgetId);

    // The record from this widget: time type, time limit (a timed widget
    // without a limit fails the query) and the needs.
    bool fillNeedRecord(TaskNeedInfo& info, bool readShow) const;

private:
    bool getPairs(const char* field, const char* argLabel, const char* itemLabel, const char* overLine,
                  int32_t ids[kMaxPrizes], int32_t counts[kMaxPrizes]) const;

    luabind::object widget_;
    bool valid_ = false;
};

class LuaTaskCommon {
public:
    LuaTaskCommon() = default;
    explicit LuaTaskCommon(const luabind::object& task);

    bool isValid() const { return valid_; }

    int32_t getID() const;
    bool getName(std::string& text) const;
    bool getPrizeShow_Accept() const;
    bool getPrizeShow_Browse() const;
    bool getPrizeShow_Complete() const;
    LuaWidgetCommon getCompleteConWidget() const;
    LuaWidgetCommon getCompleteExeWidget() const;
    LuaWidgetCommon findWidgetByID(int32_t widgetId) const;
    bool getBrowseDesc(std::string& text) const;
    bool getCompleteNeedInfo(TaskNeedInfo& info, bool readShow) const;

    // Task.findByID; valid when a table came back.
    static LuaTaskCommon findTaskByID(int32_t taskId);
    static void getTaskTimeLimit(int32_t taskId, int32_t& timeType, int32_t& timeLimit);
    static bool getTaskInfo(const luabind::object& task, TaskNeedInfo& info, bool readShow);

private:
    bool prizeShow(const char* field, const char* line) const;
    LuaWidgetCommon callWidget(const char* caller, const char* field, const int32_t* widgetId) const;

    luabind::object task_;
    bool valid_ = false;
};

// The quest dialogs' composite queries.
bool luaGetTaskNeedInfo(int32_t taskId, int32_t widgetId, TaskNeedInfo& info, bool readShow);
bool luaGetParentNeedInfo(int32_t taskId, int32_t widgetId, TaskNeedInfo& info, bool readShow);
bool luaGetWidgetEntity(int32_t taskId, int32_t widgetId, int32_t& type, int32_t& id);
bool luaFindTask(int32_t taskId, LuaTaskCommon& task);
bool luaGetTaskName(int32_t taskId, std::string& name);

// True for the story tasks: ids 1 to 699 and 2049 to 2348.
bool ifQuestGut(int32_t taskId);
// The hypertext id of a task step: the task id's low 16 bits and the widget
// id in the high 16 bits; 0 (logged) when either lies outside -32767..60000.
uint32_t transformHypertextID(int32_t taskId, int32_t widgetId);

// The task constants and the functions "ifQuestGut" and
// "taskTransformHypertextID" in the global table.
void registerTaskLua(lua_State* L);
