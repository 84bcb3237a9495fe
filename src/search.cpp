#include "search.h"

int SearchMove(SearchResult*) { return 0; }
