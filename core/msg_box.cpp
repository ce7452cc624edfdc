/*
 * Passes message box requests to the one registered handler and returns its answer, or Cancel at
 * once when there is none.
 */
#include "core/msg_box.h"

#include <mutex>

namespace {

std::mutex handler_lock;
TkqMsgBoxHandler &handler()
{
    static TkqMsgBoxHandler instance;
    return instance;
}

} // namespace

QString application_title()
{
    return QStringLiteral("Nivra");
}

int msg_box_ex(const TkqMsgBoxRequest &request, bool &checked)
{
    checked = false;
    TkqMsgBoxHandler current;
    {
        // Only the copy is made under the lock, so a box may open another one while it runs.
        std::lock_guard guard(handler_lock);
        current = handler();
    }
    if (!current)
        return MR_CANCEL;
    return current(request, checked);
}

void set_msg_box_handler(TkqMsgBoxHandler value)
{
    std::lock_guard guard(handler_lock);
    handler() = std::move(value);
}
