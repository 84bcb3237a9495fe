// The command loop that speaks the xboard engine protocol.
#pragma once

void PlayWinBoard(const char* programDir);

// What the command loop keeps across lines; "new" and "setboard" keep it too.
struct LoopState {
    bool forceMode = false;
    bool blackMode = false;
    int resignCount = 0;
};

// Handles one input line of at most 1022 characters (it is changed in
// place); returns false on "quit".
bool HandleLine(LoopState& state, char* line);
