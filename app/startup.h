#pragma once
// The program's body, between the shell's start and its end.

#include "app/startup_scan.h"

int run_program(const TkqStartupArgs &args);
