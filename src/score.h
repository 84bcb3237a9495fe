// The static evaluation.
#pragma once

#include "genmov.h"

extern int hangingValue[2];

void InitEvaluate();
int Evaluate(int alpha, int beta);
