#pragma once
// The line layout moved to the library, where the one-line field reads it too.
#include "library/line_layout.h"
