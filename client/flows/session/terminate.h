#pragma once
// The end of a run: flows and windows ask for it, the event loops end once control returns to
// them.
#include <functional>

// Asks the application to terminate: the event loops end once control returns to them (also
// when called before the main loop has started). Windows are not asked to close first.
void requestterminate();
// True once termination has been asked for in this run.
bool terminaterequested();
// Forgets an earlier request (tests running several sessions in one process).
void resetterminate();
// Replaces what a request does beyond setting the flag (tests keep their event loop alive);
// an empty action restores the default.
void setterminateaction(std::function<void()> action);
