// Standard input, read through a buffer of the engine's own so that a
// running search can look at what has arrived without blocking (a stdio
// stream would wait for a whole line). Both protocol front-ends read their
// lines here; while a search runs they look through the complete lines
// held, answer or drop the ones the search must see at once, and keep the
// others for the command loop, in their order.
#pragma once

// The most bytes held at once: a UCI position command names every move of
// the game, 400 moves of up to 6 characters and a FEN need a few kB.
constexpr int INPUT_BUFFER_SIZE = 1 << 16;

// The descriptor read (standard input; the fuzz targets point it at a
// pipe of their own).
extern int inputFd;
// Called when a line longer than the buffer is left out whole (nullptr:
// such a line is instead taken in pieces, see NextLine).
extern void (*overlongLineHook)();

// Reads what has arrived, waiting at most timeoutMs for it (-1: until
// something comes).
void ReadInput(int timeoutMs);
// The end of input was read (lines may still be held).
bool InputEnded();
// A complete line is held for the command loop.
bool LineWaiting();
// The next line with its line feed, waiting for it; at the end of input
// the rest without one. pieceLength > 0 cuts a longer line into pieces of
// that many characters, each read as a line of its own; 0 takes lines
// whole (up to the buffer). out holds at least pieceLength + 1 characters,
// or INPUT_BUFFER_SIZE + 1 when lines are taken whole. False at the end of
// input.
bool NextLine(char* out, int pieceLength);

// Looking through the held lines while a search runs. The lines before the
// mark have been looked at and wait for the command loop.
// The first complete line after the mark (not terminated: length bytes up
// to and including its line feed); false when none is held.
bool UnreadLine(const char** text, int* length);
// That line stays for the command loop: the mark moves past it.
void KeepLine();
// That line was dealt with: it is removed.
void DropLine();
// The mark back at the first line held, before a search starts.
void ReadHeldLinesAgain();

// The first word of a text of that length is word.
bool FirstWordIs(const char* text, int length, const char* word);
