// The UCI front-end. A first input line "uci" switches the program to the
// Universal Chess Interface for the rest of the run, over the same position,
// search, book and learn table as the xboard loop; start-up and the end of
// the run (the learn file written) are the same in both protocols.
#pragma once

// Whether the line's first word is "uci".
bool IsUciSwitch(const char* line);
// Answers "uci", then reads and handles UCI commands up to "quit" or the
// end of input.
void PlayUci();

// The parts of PlayUci, for the fuzz target: the switch of the search's
// and the input's hooks to UCI with the options at their defaults, and one
// command line (changed in place); HandleUciLine returns false when the
// program is to end.
void StartUciMode();
bool HandleUciLine(char* line);
