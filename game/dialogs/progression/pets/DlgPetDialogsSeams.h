#pragma once
// The seams of the pet dialogs built on the pet list: the property and
// operation-result consumers, the pet tool tips, the pet skill dialog and
// the house pet box. Each is filled while the library loads; tests call
// them again after restoring saved seams.
void installPetDialogsSeams();
// The house pet box's part of the house model's listener.
