#include "score.h"

int hangingValue[2];

void InitEvaluate() {}

int Evaluate(int, int) {
    hangingValue[WHITE] = hangingValue[BLACK] = 0;
    return pos.material[pos.side] - pos.material[pos.xside];
}
