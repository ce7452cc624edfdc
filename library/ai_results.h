#pragma once
// What the library's AI request storage asks of the AI assistant when
// results arrive from the server: its post-processing of a result's message
// list, and the key of a task the server still works on. The assistant
// registers itself here when it starts; until then (and in tests that
// register none) a result's message list is kept as it came, written again
// as compact JSON, and a task's key is its "key" member. Callable from any
// thread.
//
// The post-processing can import images into the attachment store, which
// takes the store's import lock and then the database lock: never call it
// while holding the database lock.

#include <QtCore/QString>

class IkqAIResultProcessor
{
public:
    virtual ~IkqAIResultProcessor() = default;
    // The processed message list as JSON text. False when the text is not a
    // JSON array of messages.
    virtual bool process_result(const QString &messages_json, const QString &ai_type, QString &processed) = 0;
    // The key of a task record (a JSON object); '' when it has none.
    virtual QString task_key(const QString &task_json) = 0;
};

// The plain processor described above, whatever is registered.
IkqAIResultProcessor &plain_ai_result_processor();
// The registered processor, or the plain one described above.
IkqAIResultProcessor &ai_result_processor();
// Registers the processor (null: none); the caller keeps it alive until it
// registers null again.
void set_ai_result_processor(IkqAIResultProcessor *processor);
