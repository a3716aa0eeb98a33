#pragma once
// A script task: the host's handle on one engine script. It owns the
// compiled unit, lets the host bind named nodes into the script's outermost
// scope, compiles text into the unit and runs the script's "main".
//
// Typical host: bind its variables (ExpLValue nodes it keeps references to)
// and object constants, LoadScript once, then per event or frame write the
// bound values, run, and read them back. Every variable of the script keeps
// its value from one run to the next. Main thread only.
#include <cstddef>
#include <string>

#include "kernel/server/Task.h"
#include "script/Expression.h"

namespace vexel::kernel {

class ScriptTask : public AsyncTask {
public:
    ScriptTask();
    ~ScriptTask() override;

    // Binds node under name in the unit's scope, replacing (and releasing)
    // a node bound there before. Bind before LoadScript: the compiled
    // script keeps the nodes it was compiled against.
    void BindVariable(const char* name, ExpressionBase* node);

    // Compiles the first length bytes of text (up to a NUL among them), or
    // with length 0 the text up to its NUL. False for a null text (nothing
    // else happens) or a compile error, which is logged with its line; the
    // task stays usable and may be loaded again.
    bool LoadScript(const char* text, size_t length = 0);

    // Runs main, if the script has one.
    void run() override;

    ExpUnit* getUnit() const { return unit_.get(); }
    const std::string& getScriptText() const { return text_; }

private:
    NodeRef<ExpUnit> unit_;
    std::string text_;
};

}  // namespace vexel::kernel
