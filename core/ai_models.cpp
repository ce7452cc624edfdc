/*
 * Keeps the catalogue's model ids in one list, built on first use and shared by reference, and
 * tests ids against it.
 */
#include "core/ai_models.h"

const TkqStringArray &known_ai_model_ids()
{
    static const TkqStringArray ids{"gpt-luna",
                                    "gpt-terra",
                                    "gpt-sol",
                                    "gpt-astra",
                                    "claude-haiku",
                                    "claude-sonnet",
                                    "claude-opus",
                                    "claude-fable",
                                    "gemini-hydrogen",
                                    "gemini-neon",
                                    "gemini-carbon",
                                    "grok",
                                    "kimi-k3"};
    return ids;
}

bool is_known_ai_model(const QString &id)
{
    // Compares whole strings: "grok" is found, "Grok" and "gpt" are not.
    return known_ai_model_ids().contains(id, Qt::CaseSensitive);
}
