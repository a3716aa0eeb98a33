#pragma once
// Puts the login and select screens' consumers into their message slots of
// the game's run-time tables (also done when this library loads); true.
bool installScreenConsumers();
