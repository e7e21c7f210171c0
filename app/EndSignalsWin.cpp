/*
 * Drops the handler without calling it; no signal is hooked here.
 */
#include "app/EndSignals.h"

void OnEndSignals(std::function<void()>) {}
