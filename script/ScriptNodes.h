#pragma once
// Every node of the expression tree, for the compiler and for hosts that
// build or bind nodes.
#include "script/Expression.h"
#include "script/ScriptLibrary.h"
#include "script/expressions/ArrayNodes.h"
#include "script/expressions/Assignment.h"
#include "script/expressions/CallNodes.h"
#include "script/expressions/ControlFlow.h"
#include "script/expressions/Operators.h"
#include "script/expressions/TypeCast.h"
#include "script/expressions/ValueNodes.h"
