// The command loop that speaks the xboard engine protocol.
#pragma once

void PlayWinBoard(const char* programDir);
