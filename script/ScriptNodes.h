#pragma once
// Every node of the expression tree, for the compiler and for hosts that
// build or bind nodes.
#include "script/Expression.h"
#include "script/ScriptLibrary.h"
#include "script/nodes/ArrayNodes.h"
#include "script/nodes/Assignment.h"
#include "script/nodes/CallNodes.h"
#include "script/nodes/ControlFlow.h"
#include "script/nodes/Operators.h"
#include "script/nodes/TypeCast.h"
#include "script/nodes/ValueNodes.h"
