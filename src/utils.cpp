#include "utils.h"

#include <cstdio>
#include <cstring>

#include "hash.h"
#include "score.h"
#include "search.h"
#include "timer.h"

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

int rootScore;
bool statusLinesOn = true;
bool chess960 = false;
CastlingNotation chess960Castling = CastlingNotation::KING_MOVE;
void (*statusLineHook)(int depth, int score, uint64_t nodes, const MoveWord* line) = nullptr;

// clang-format off
const char squareName[64][3] = {
    "a8", "b8", "c8", "d8", "e8", "f8", "g8", "h8",
    "a7", "b7", "c7", "d7", "e7", "f7", "g7", "h7",
    "a6", "b6", "c6", "d6", "e6", "f6", "g6", "h6",
    "a5", "b5", "c5", "d5", "e5", "f5", "g5", "h5",
    "a4", "b4", "c4", "d4", "e4", "f4", "g4", "h4",
    "a3", "b3", "c3", "d3", "e3", "f3", "g3", "h3",
    "a2", "b2", "c2", "d2", "e2", "f2", "g2", "h2",
    "a1", "b1", "c1", "d1", "e1", "f1", "g1", "h1",
};
// clang-format on

void InitAllVar() {
    InitAtk();
    HashInit();
    ClearEvaluationTable();
    InitEvaluate();
}

// ---------------------------------------------------------------------------
// Position setup from FEN text, all or nothing.

namespace {

void ClearPosition() {
    static Position blank;  // never written: all zero
    CopyPosition(pos, blank);
    for (int sq = 0; sq < 64; sq++) {
        pos.color[sq] = NO_COLOR;
        pos.pieceIndex[sq] = -1;
    }
    for (int slot = 0; slot < 32; slot++) pos.pieceList[slot] = -1;
    pos.side = WHITE;
    pos.xside = BLACK;
    pos.firstSlot[WHITE] = pos.lastSlot[WHITE] = 0;
    pos.firstSlot[BLACK] = pos.lastSlot[BLACK] = 16;
    ResetCastling();
}

// Splits text at spaces and line feeds, in place.
int SplitFields(char* text, char* fields[], int maxFields) {
    int n = 0;
    char* p = text;
    while (n < maxFields) {
        while (*p == ' ' || *p == '\n') p++;
        if (!*p) break;
        fields[n++] = p;
        while (*p && *p != ' ' && *p != '\n') p++;
        if (*p) *p++ = 0;
    }
    return n;
}

bool ReadPlacement(const char* text) {
    int sq = 0;
    for (const char* c = text; *c; c++) {
        if (*c == '/') continue;
        if (*c >= '1' && *c <= '8') {
            sq += *c - '0';
            continue;
        }
        int kind = KindOfLetter(*c);
        if (kind == EMPTY) return false;
        int colour = *c == pieceLetter[WHITE][kind] ? WHITE : BLACK;
        if (sq >= 64) return false;
        // A pawn on its first or last rank has nowhere to go and would lead
        // the generator off the board.
        if (kind == PAWN && (Row(sq) == 0 || Row(sq) == 7)) return false;
        int end = colour == WHITE ? 16 : 32;
        if (pos.lastSlot[colour] >= end || pos.board[sq] != EMPTY) return false;
        InsertPiece(kind, colour, sq, pos.lastSlot[colour]++);
        sq++;
    }
    return true;
}

bool ReadSide(const char* field) {
    if (std::strlen(field) != 1) return false;
    if (*field == 'b') {
        pos.side = BLACK;
        pos.xside = WHITE;
        return true;
    }
    return *field == 'w' || *field == '-';
}

// A right stays only while its king and rook stand on their start squares.
void DropContradictedRights() {
    for (const CastlingRule& rule : pos.castling)
        if (!CastlingPiecesAtHome(rule)) pos.castleRights &= ~rule.right;
}

inline int BackRankSquare(int colour, int file) { return (colour == WHITE ? 56 : 0) + file; }

// X-FEN's K or Q in Chess960: the outermost rook of the colour on the back
// rank on that side of the king, or -1.
int OutermostRook(int colour, bool kingSide) {
    int king = File(pos.kingSquare[colour]);
    for (int file = kingSide ? 7 : 0; file != king; file += kingSide ? -1 : 1) {
        int sq = BackRankSquare(colour, file);
        if (pos.board[sq] == ROOK && pos.color[sq] == colour) return sq;
    }
    return -1;
}

// The start square of the rook that a letter of the castling field names:
// K, Q, k or q (the corner in the standard game, X-FEN's outermost rook in
// Chess960) or a file letter (Shredder-FEN and X-FEN); -1 for a letter
// that names no rook, -2 for no castling letter at all.
int RookOfLetter(char letter, int colour) {
    char lower = char(letter | 0x20);
    if (lower == 'k' || lower == 'q') {
        bool kingSide = lower == 'k';
        return chess960 ? OutermostRook(colour, kingSide) : CastlingOf(colour, kingSide).rookFrom;
    }
    if (lower >= 'a' && lower <= 'h') return BackRankSquare(colour, lower - 'a');
    return -2;
}

// Each letter gives its colour the castling with the rook it names; one
// that names no rook beside the king on the back rank, or outside Chess960
// any but the corner rooks with the king on the e file, gives none.
bool ReadCastling(const char* field) {
    if (std::strcmp(field, "-") == 0) return true;
    for (const char* c = field; *c; c++) {
        int colour = *c >= 'a' && *c <= 'z' ? BLACK : WHITE;
        int rook = RookOfLetter(*c, colour);
        if (rook == -2) return false;
        int king = pos.kingSquare[colour];
        if (rook < 0 || Row(king) != Row(rook) || king == rook) continue;
        CastlingRule rule = MakeCastlingRule(colour, rook > king, king, rook);
        const CastlingRule& standard = standardCastling[2 * colour + (rook > king ? 1 : 0)];
        if (!chess960 && (king != standard.kingFrom || rook != standard.rookFrom)) continue;
        SetCastling(rule);
        pos.castleRights |= rule.right;
    }
    DropContradictedRights();
    return true;
}

bool ReadEnPassant(const char* field) {
    if (std::strcmp(field, "-") == 0) return true;
    int target = StrToSq(field);
    if (target < 0) return false;
    bool rowOk = pos.side == WHITE ? Row(target) == 2 : Row(target) == 5;
    if (!rowOk) return false;
    int d = pawnDir[pos.side];
    int pawnSq = target - d;
    if (pos.board[pawnSq] != PAWN || pos.color[pawnSq] != pos.xside) return false;
    if (pos.color[target] != NO_COLOR || pos.color[target + d] != NO_COLOR) return false;
    pos.epSquare = target;
    return true;
}

bool ReadFen(const char* fen) {
    if (std::strlen(fen) >= FEN_BUFFER_SIZE) return false;
    char work[FEN_BUFFER_SIZE];
    std::strcpy(work, fen);
    char* fields[4];
    int n = SplitFields(work, fields, 4);
    if (n < 1 || !ReadPlacement(fields[0])) return false;
    pos.lastSlot[WHITE]--;
    pos.lastSlot[BLACK]--;
    if (pos.pieceCount[WHITE][KING] != 1 || pos.pieceCount[BLACK][KING] != 1) return false;
    if (n >= 2 && !ReadSide(fields[1])) return false;
    if (n >= 3 && !ReadCastling(fields[2])) return false;
    if (n >= 4 && !ReadEnPassant(fields[3])) return false;
    // Only a Chess960 game keys its positions by their castling rights.
    KeyCastlingRights(chess960);
    return true;
}

// The set-up position's move number and its side to move.
int setupMoveNumber = 1;
bool setupBlackToMove = false;

// A counter field of an accepted FEN (the first field is 1), or -1 when it
// is missing or no whole number.
int FenCounter(const char* fen, int field) {
    constexpr int COUNTER_LIMIT = 100000;
    char work[FEN_BUFFER_SIZE];
    std::strcpy(work, fen);
    char* fields[6];
    if (SplitFields(work, fields, 6) < field) return -1;
    int number = 0;
    for (const char* c = fields[field - 1]; *c; c++) {
        if (*c < '0' || *c > '9' || number >= COUNTER_LIMIT) return -1;
        number = number * 10 + (*c - '0');
    }
    return number;
}

// The sixth field, the number of the move about to be made; 1 when it is
// missing or no positive number (it decides nothing but where the clock's
// controls fall).
int FenMoveNumber(const char* fen) {
    int number = FenCounter(fen, 6);
    return number > 0 ? number : 1;
}

// The fifth field, the plies since the last pawn move or capture; 0 when it
// is missing or malformed, as if the position had just been reached.
int FenHalfmoveClock(const char* fen) {
    int clock = FenCounter(fen, 5);
    return clock > 0 ? clock : 0;
}

}  // namespace

int InitGame(const char* fen) {
    if (!fen) return 0;
    static Position saved;
    CopyPosition(saved, pos);
    ClearPosition();
    if (!ReadFen(fen)) {
        CopyPosition(pos, saved);
        return 0;
    }
    pos.setupHalfmoveClock = FenHalfmoveClock(fen);
    setupMoveNumber = FenMoveNumber(fen);
    setupBlackToMove = pos.side == BLACK;
    ResetBudget();
    return 1;
}

int MoveNumber() { return setupMoveNumber + (pos.gamePly + (setupBlackToMove ? 1 : 0)) / 2; }

void InitNewGame() { InitGame(START_FEN); }

int SetUpPosition(const char* fen) {
    if (!InitGame(fen)) return 0;
    searchPly = 0;
    InitEvaluate();
    return 1;
}

namespace {

// The game record's entries next to ply index ply, the move's own three
// left out: the redo length, the moves before and after, the keys and undo
// data of the ply indices before and after (zero beyond the record).
struct HistoryWindow {
    MoveWord length, moveBefore, moveAfter;
    uint64_t keyBefore, keyAfter;
    UndoRecord undoBefore, undoAfter;
};

HistoryWindow WindowAround(int ply) {
    HistoryWindow w{};
    w.length = pos.gameMoves[0];
    w.moveBefore = pos.gameMoves[ply];
    w.moveAfter = pos.gameMoves[ply + 2];
    if (ply > 0) {
        w.keyBefore = pos.hashHistory[ply - 1];
        w.undoBefore = pos.undoStack[ply - 1];
    }
    w.keyAfter = pos.hashHistory[ply + 1];
    w.undoAfter = pos.undoStack[ply + 1];
    return w;
}

bool SameUndo(const UndoRecord& a, const UndoRecord& b) {
    return a.capturedSquare == b.capturedSquare && a.capturedKind == b.capturedKind &&
           a.capturedSlot == b.capturedSlot && a.castleRightsBefore == b.castleRightsBefore;
}

bool SameWindow(const HistoryWindow& a, const HistoryWindow& b) {
    return a.length == b.length && a.moveBefore == b.moveBefore && a.moveAfter == b.moveAfter &&
           a.keyBefore == b.keyBefore && a.keyAfter == b.keyAfter &&
           SameUndo(a.undoBefore, b.undoBefore) && SameUndo(a.undoAfter, b.undoAfter);
}

}  // namespace

int InsertMoveInGame(MoveWord move) {
    if (pos.gamePly >= MAX_GAME_MOVES) return 0;
    // Self-test: making and unmaking must give the record back, but for the
    // three history entries that unmaking clears. A move touches only the
    // entries of its own ply index, so the neighbours stand for the rest of
    // a long game's history.
    int ply = pos.gamePly;
    HistoryWindow before = WindowAround(ply);
    static unsigned char head[POSITION_HEAD_BYTES];
    std::memcpy(head, &pos, POSITION_HEAD_BYTES);
    MakeMove(move);
    UnMakeMove(move);
    Assert(std::memcmp(head, &pos, POSITION_HEAD_BYTES) == 0);
    Assert(SameWindow(before, WindowAround(ply)));

    MakeMove(move);
    searchPly = 0;
    pos.gamePly++;
    pos.gameMoves[0] = MoveWord(pos.gamePly);
    return 1;
}

// ---------------------------------------------------------------------------
// Move notation.

int StrToSq(const char* text) {
    if (!text[0] || !text[1]) return -1;
    for (int sq = 0; sq < 64; sq++)
        if (squareName[sq][0] == text[0] && squareName[sq][1] == text[1]) return sq;
    return -1;
}

namespace {

// o-o or o-o-o, and in Chess960 (where xboard sends them) O-O and 0-0
// too; 1 for the king's side, 0 for the queen's, -1 for another text.
int CastlingWordSide(const char* text) {
    for (const char* word : {"o-o", "O-O", "0-0"}) {
        if (std::strncmp(text, word, 3) != 0 || (word[0] != 'o' && !chess960)) continue;
        if (text[3] == 0) return 1;
        if (text[3] == '-' && text[4] == word[0] && text[5] == 0) return 0;
    }
    return -1;
}

// Whether the text's squares name the move: its own from and to, or in
// Chess960 a castling as the king taking its own rook.
bool SquaresName(MoveWord m, int from, int to) {
    if (MoveFrom(m) != from) return false;
    if (MoveTo(m) == to) return true;
    return chess960 && (m & MOVE_CASTLE) && CastlingOfMove(pos.side, m).rookFrom == to;
}

}  // namespace

int StrToMove(const char* text, MoveWord* move) {
    int from, to;
    int castlingSide = CastlingWordSide(text);
    if (std::strlen(text) >= 4 && StrToSq(text) >= 0 && StrToSq(text + 2) >= 0) {
        from = StrToSq(text);
        to = StrToSq(text + 2);
    } else if (castlingSide >= 0) {
        const CastlingRule& rule = CastlingOf(pos.side, castlingSide == 1);
        from = rule.kingFrom;
        to = rule.kingTo;
    } else {
        return 0;
    }
    // The trial moves of the legality filter clear the history entry above
    // the game, which may hold a move kept for "redo".
    MoveWord kept = pos.gameMoves[PlyIndex() + 1];
    LegalMoveList();
    pos.gameMoves[PlyIndex() + 1] = kept;

    int p = searchPly;
    for (int i = moveListStart[p]; i < moveListStart[p + 1]; i++) {
        MoveWord m = moveStack[i];
        // O-O is no king's step of a Chess960 king beside its target.
        if (!SquaresName(m, from, to) || (castlingSide >= 0 && !(m & MOVE_CASTLE))) continue;
        if (m & MOVE_PROMOTION) {
            // A queen unless the letter, of either case, names another piece.
            int kind = KindOfLetter(text[4]);
            if (kind != KNIGHT && kind != BISHOP && kind != ROOK) kind = QUEEN;
            m = WithKind(m, kind);
        }
        *move = m;
        return 1;
    }
    return 0;
}

char* MoveToStr(MoveWord move, char* buffer) {
    if ((move & MOVE_CASTLE) && chess960 && chess960Castling != CastlingNotation::KING_MOVE) {
        bool kingSide = (move & MOVE_CASTLE_KING) != 0;
        if (chess960Castling == CastlingNotation::CASTLING_SAN)
            return std::strcpy(buffer, kingSide ? "O-O" : "O-O-O");
        const CastlingRule& rule = CastlingOf(Row(MoveFrom(move)) == 0 ? BLACK : WHITE, kingSide);
        std::strcpy(buffer, squareName[rule.kingFrom]);
        return std::strcat(buffer, squareName[rule.rookFrom]);
    }
    std::strcpy(buffer, squareName[MoveFrom(move)]);
    std::strcat(buffer, squareName[MoveTo(move)]);
    if (move & MOVE_PROMOTION) {
        buffer[4] = pieceLetter[BLACK][MoveKind(move)];
        buffer[5] = 0;
    }
    return buffer;
}

char CastlingLetter(const CastlingRule& rule) {
    bool kingSide = rule.flag == MOVE_CASTLE_KING;
    int step = kingSide ? 1 : -1;
    int end = BackRankSquare(rule.colour, kingSide ? 7 : 0);
    for (int sq = rule.rookFrom; sq != end;) {
        sq += step;
        if (pos.board[sq] == ROOK && pos.color[sq] == rule.colour)
            return char((rule.colour == WHITE ? 'A' : 'a') + File(rule.rookFrom));
    }
    return rule.letter;
}

// ---------------------------------------------------------------------------
// The status line: depth, score, centiseconds, nodes and the line.

void PrintSearchStatus(int depth, int score, int time, uint64_t nodes, const MoveWord* line) {
    int shown = ShownScore(score);
    rootScore = shown;
    if (!statusLinesOn) return;
    if (statusLineHook) return statusLineHook(depth, score, nodes, line);
    PrintStatusLine(depth, score, time, nodes, line);
}

void PrintStatusLine(int depth, int score, int time, uint64_t nodes, const MoveWord* line) {
    int shown = ShownScore(score);
    char text[1024];
    char nodeText[32];
    std::snprintf(nodeText, sizeof nodeText, "%llu", static_cast<unsigned long long>(nodes));
    int len = std::snprintf(text, sizeof text, "%2d %4d %4d %10s ", depth, shown, time, nodeText);
    for (int i = 0; i < 14 && line[i] != 0 && len < int(sizeof text) - 16; i++) {
        char move[8];
        len += std::snprintf(text + len, sizeof text - size_t(len), "%s ", MoveToStr(line[i], move));
    }
    std::printf("%s\n", text);
}
