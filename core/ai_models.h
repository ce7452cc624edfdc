#pragma once
// The AI catalogue's fixed list of model ids.

#include "core/arrays.h"

// The 13 known ids, in order.
const TkqStringArray &known_ai_model_ids();
// Exact, case-sensitive membership.
bool is_known_ai_model(const QString &id);
