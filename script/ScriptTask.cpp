#include "script/ScriptTask.h"

#include <cstring>

#include "kernel/runtime/Log.h"
#include "script/compiler/ScriptCompiler.h"

namespace vexel::kernel {

ScriptTask::ScriptTask() : unit_(new ExpUnit()) {}

ScriptTask::~ScriptTask() {
    unit_ = nullptr;
    text_.clear();
}

void ScriptTask::BindVariable(const char* name, ExpressionBase* node) {
    if (!name) return;
    ExpRef hold(node);
    unit_->setVariable(name, node);
}

bool ScriptTask::LoadScript(const char* text, size_t length) {
    if (!text) return false;
    if (length != 0) {
        const void* nul = std::memchr(text, '\0', length);
        text_.assign(text, nul ? static_cast<const char*>(nul) - text : length);
    } else {
        text_.assign(text);
    }
    unit_->clearStatements();
    int32_t errorLine = 1;
    if (compileScript(text_, &errorLine, unit_.get())) return true;
    logInfo("[ScriptTask::LoadScript] Parse script error at line %d.\n", errorLine);
    unit_->clearStatements();
    return false;
}

void ScriptTask::run() {
    // A main declared with a result is refused by the compiler, so main
    // never writes a result slot that run does not provide.
    unit_->evaluate(nullptr, nullptr);
}

}  // namespace vexel::kernel
