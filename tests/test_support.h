// What the in-process tests share: setting up a position, in the way the
// tools and the fuzz targets do.
#pragma once

// SetUpPosition with a test failure for a rejected text; the record is
// checked as it stands after the set-up.
void SetPosition(const char* fen);
