#include "input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int inputFd = 0;
void (*overlongLineHook)() = nullptr;

namespace {

struct InputBuffer {
    char bytes[INPUT_BUFFER_SIZE];
    int length;     // bytes held
    int heldBack;   // the complete lines before this wait for the command loop
    bool ended;     // the end of input was read
    bool dropping;  // the rest of a line too long for the buffer is skipped
};
InputBuffer input;

void RemoveBytes(int start, int end) {
    std::memmove(input.bytes + start, input.bytes + end, size_t(input.length - end));
    input.length -= end - start;
}

// The end of the first line from start on, after its line feed; 0 when no
// complete line is held there.
int LineEnd(int start) {
    const void* nl = std::memchr(input.bytes + start, '\n', size_t(input.length - start));
    return nl ? int(static_cast<const char*>(nl) - input.bytes) + 1 : 0;
}

// Throws away the bytes of an overlong line up to its end.
void DropUpToLineEnd(int from) {
    int end = LineEnd(from);
    RemoveBytes(from, end ? end : input.length);
    if (end) input.dropping = false;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first line held (or, at the end of input, what is left), at most
// pieceLength characters of it when that is positive.
bool TakeLine(char* out, int pieceLength) {
    int end = LineEnd(0);
    if (end == 0 && input.ended && !input.dropping) end = input.length;
    if (pieceLength > 0 && (end == 0 || end > pieceLength) && input.length >= pieceLength)
        end = pieceLength;
    if (end == 0) return false;
    std::memcpy(out, input.bytes, size_t(end));
    out[end] = 0;
    RemoveBytes(0, end);
    input.heldBack = input.heldBack > end ? input.heldBack - end : 0;
    return true;
}

}  // namespace

void ReadInput(int timeoutMs) {
    if (input.ended) return;
    if (input.length == INPUT_BUFFER_SIZE) {
        // Full with no line end after the held-back lines: a line longer
        // than the buffer. Without a hook it is read in pieces, once the
        // loop takes the first.
        if (LineEnd(input.heldBack) || !overlongLineHook) return;
        overlongLineHook();
        input.length = input.heldBack;
        input.dropping = true;
    }
    pollfd request{inputFd, POLLIN, 0};
    int ready = poll(&request, 1, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return;
    int start = input.length;
    ssize_t n = ready < 0 ? -1 : read(inputFd, input.bytes + start, size_t(INPUT_BUFFER_SIZE - start));
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        input.ended = true;
        return;
    }
    input.length += int(n);
    if (input.dropping) DropUpToLineEnd(start);
}

bool InputEnded() { return input.ended; }

bool LineWaiting() { return LineEnd(0) != 0; }

bool NextLine(char* out, int pieceLength) {
    while (!TakeLine(out, pieceLength)) {
        if (input.ended) return false;
        ReadInput(-1);
    }
    return true;
}

bool UnreadLine(const char** text, int* length) {
    int end = LineEnd(input.heldBack);
    if (end == 0) return false;
    *text = input.bytes + input.heldBack;
    *length = end - input.heldBack;
    return true;
}

void KeepLine() {
    int end = LineEnd(input.heldBack);
    if (end) input.heldBack = end;
}

void DropLine() {
    int end = LineEnd(input.heldBack);
    if (end) RemoveBytes(input.heldBack, end);
}

void ReadHeldLinesAgain() { input.heldBack = 0; }

bool FirstWordIs(const char* text, int length, const char* word) {
    int i = 0;
    while (i < length && IsSeparator(text[i])) i++;
    int size = int(std::strlen(word));
    if (length - i < size || std::strncmp(text + i, word, size_t(size)) != 0) return false;
    return i + size == length || IsSeparator(text[i + size]);
}
