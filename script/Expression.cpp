/*
 * Runs compiled scripts as a tree: a unit calls its main function, whose body block runs statement
 * by statement or as one list of slot operations. Scopes map names to nodes and search outward
 * through owning blocks. Changing a block's statements discards its plan, which is made again when
 * next needed.
 */
#include "script/Expression.h"

#include "kernel/objects/ArgStack.h"
#include "kernel/runtime/Log.h"

namespace vexel::kernel {

bool ExpScope::addVariable(const std::string& name, ExpressionBase* node) {
    if (!node) return false;
    auto [it, added] = variables_.try_emplace(name);
    if (added) it->second = node;
    return added;
}

// A null node keeps the name in the map, but lookups pass it by and go on outward.
void ExpScope::setVariable(const std::string& name, ExpressionBase* node) { variables_[name] = node; }

ExpressionBase* ExpScope::findVariable(const std::string& name) const {
    auto it = variables_.find(name);
    return it == variables_.end() ? nullptr : it->second.get();
}

ExpressionBase* ExpScope::lookupVariable(const std::string& name) const {
    // The chain is finite: a block is never its own enclosing scope.
    for (const ExpScope* scope = this; scope; scope = scope->getOwningBlock()) {
        if (ExpressionBase* node = scope->findVariable(name)) return node;
    }
    return nullptr;
}

void ExpBlock::addStatement(Expression<void>* statement) {
    if (!statement) return;
    statements_.emplace_back(statement);
    statement->setOwningBlock(this);
    plan_ = Plan::kUnknown;
}

void ExpBlock::prependStatement(Expression<void>* statement) {
    if (!statement) return;
    statements_.emplace(statements_.begin(), statement);
    statement->setOwningBlock(this);
    plan_ = Plan::kUnknown;
}

void ExpBlock::clearStatements() {
    if (running_ > 0) {
        // Moved rather than released, since one of them may be executing; the emptied list then
        // ends the running loop.
        for (auto& statement : statements_) retired_.push_back(std::move(statement));
    }
    statements_.clear();
    plan_ = Plan::kUnknown;
}

void ExpBlock::makePlan() {
    slotOps_.clear();
    plan_ = Plan::kNodes;
    for (const auto& statement : statements_) {
        SlotOp op;
        // One refusal sends the whole block to the nodes: if the second of three statements
        // refuses, the first one's operation is dropped too.
        if (!statement->toSlotOp(op)) {
            slotOps_.clear();
            return;
        }
        slotOps_.push_back(op);
    }
    plan_ = Plan::kSlotOps;
}

void ExpBlock::evaluate(ExpLoop* loop, bool* returned) {
    // No reference is taken per statement: clearStatements keeps them while
    // the block runs.
    Running running(*this);
    runStatements(loop, returned);
}

bool ExpBlock::hasReturn() {
    for (auto& statement : statements_)
        if (statement->hasReturn()) return true;
    return false;
}

void ExpFunction::evaluate(ExpLoop* loop, bool*) {
    // Still set from the last run if that returned, and would then stop the body after its first
    // statement.
    returned_ = false;
    if (body_) body_->evaluate(loop, &returned_);
}

void ExpUnit::evaluate(ExpLoop* loop, bool* returned) {
    if (!main_) return;
    const size_t height = expStackSize();
    // Keeps main alive if a native call replaces it during the run.
    NodeRef<ExpFunction> main = main_;
    try {
        main->evaluate(loop, returned);
    } catch (const ScriptRuntimeError& error) {
        logError("[ExpUnit::evaluate] The script stopped: %s.\r\n", error.what());
        // Every node restores what it pushed while the fault passes; this
        // only guards against a native callee that did not.
        if (expStackSize() > height) expStackPop(expStackSize() - height);
    }
}

}  // namespace vexel::kernel
