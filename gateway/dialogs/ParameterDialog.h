#pragma once
// Library-internal side of the parameters dialog.
namespace dorlink {

// Frees the dialog's gateway parameters and tables (library unload).
void clearParameterDialogState();

}  // namespace dorlink
