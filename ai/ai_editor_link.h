#pragma once
// The assistant's side of the sheet editor's AI seam (editor/ai_services.h).

#include <functional>
#include <memory>

class IkqAIForm;
class IkqAIFormDelegate;
class IkqInsightForm;
class IkqInsightFormDelegate;
class QWidget;

// Makers of the editor's palette and prompt box, which the assistant's
// windows register; until they do, the editor gets none.
using TkqInsightFormMaker =
    std::function<std::unique_ptr<IkqInsightForm>(QWidget *owner, IkqInsightFormDelegate *delegate)>;
using TkqAIFormMaker = std::function<std::unique_ptr<IkqAIForm>(QWidget *owner, IkqAIFormDelegate *delegate)>;
// Empty makers withdraw them.
void set_ai_window_makers(TkqInsightFormMaker insight_maker, TkqAIFormMaker ai_form_maker);

// Registers the assistant with the editor; start_ai calls it.
void register_ai_editor_link();
// Withdraws it when it is the one registered; finalize_ai calls it.
void finalize_ai_editor_link();
