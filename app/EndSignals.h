#pragma once
// A request to end the program from outside (SIGTERM, SIGINT, SIGHUP on
// POSIX systems) is handled on the GUI thread like input that ends it: the
// displays are on again and nothing is left half done. Windows ends a
// screensaver by messages to its windows, which Qt handles already.

#include <functional>

// `handler` runs on the GUI thread, once per signal, from the event loop.
// Call once the application object exists.
void OnEndSignals(std::function<void()> handler);
