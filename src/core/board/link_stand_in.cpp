#include "core/board/link.h"

// The link's self-driven exchange at vertical blank. The link component
// (exchange, relay, linked cabinets) replaces this file; until then an
// attached link keeps its RAM and registers but never exchanges.
void corvin::step_link() {}
