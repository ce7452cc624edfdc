#include "editor/ai_services.h"

namespace {

IkqAIServices *g_ai_services_link = nullptr; // main thread only

} // namespace

IkqAIServices *ai_services_link() { return g_ai_services_link; }

void set_ai_services_link(IkqAIServices *services) { g_ai_services_link = services; }
