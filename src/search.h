// The root driver, alpha-beta search, move ordering, quiescence search,
// the search control values, the search tree and the root records.
#pragma once

#include "genmov.h"

// What the root driver hands back: the last word is the chosen move.
struct SearchResult {
    MoveWord words[104];
};

int SearchMove(SearchResult* result);
