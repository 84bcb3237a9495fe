// Start-up, the end of the run, and the command loop that speaks the
// xboard engine protocol.
#pragma once

constexpr int LINE_BUFFER_SIZE = 1024;

// Start-up, before any input is read: unbuffered streams, the signals GUIs
// send ignored, the tables, the start position, the learn table (from the
// learn file, or else from the book) and the feature lines.
void StartPlay(const char* programDir);
// The next input line as the xboard loop reads it: at most 1022
// characters, so a longer line comes as several. False at the end of input.
bool ReadCommandLine(char line[LINE_BUFFER_SIZE]);
// The xboard command loop, from the first line (already read) on, to
// "quit" or the end of input. Its searches look at the input as they run:
// a line that ends the game or changes the position stops them without a
// move, "?" makes them move at once, the clock and display commands are
// taken at once, and every other line waits for the search's end.
void PlayWinBoard(char firstLine[LINE_BUFFER_SIZE]);
// The end of the run: what the learn table holds beyond the learn file
// written, unless learning is off.
void EndPlay();
// Writes the learn table's pending changes (after each search that made
// some), unless learning is off.
void KeepLearning();

// What the command loop keeps across lines; "new" and "setboard" keep it
// too, but for the depth limit, which lasts until "new".
struct LoopState {
    bool forceMode = false;
    bool blackMode = false;
    int resignCount = 0;
    int depthLimit = 0;         // "sd": 0 for none
    bool analyzing = false;     // between "analyze" and "exit"
    bool analysisDue = false;   // the position changed since the analysis last ran
    bool gameSearched = false;  // the engine chose a move in this game
    bool ponder = false;        // "hard": think on the opponent's time
};

// Handles one input line of at most 1022 characters (it is changed in
// place); returns false on "quit".
bool HandleLine(LoopState& state, char* line);
