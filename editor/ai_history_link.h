#pragma once
// The AI assistant's recently used AI types, for screens that offer them
// again (the chat input's chips). The assistant registered with the
// editor's AI seam (ai_services.h) answers this too; an assistant that
// does not has no recent types.

#include "core/arrays.h"
#include "editor/ai_services.h"

class IkqAIHistorySource
{
public:
    virtual ~IkqAIHistorySource() = default;
    // Most recent first.
    virtual TkqStringArray get_ai_history() = 0;
};

// The registered assistant's recent types; empty without one.
inline TkqStringArray ai_history_of(IkqAIServices *services)
{
    auto *source = dynamic_cast<IkqAIHistorySource *>(services);
    return source ? source->get_ai_history() : TkqStringArray();
}
