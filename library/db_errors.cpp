#include "library/db_errors.h"

#include "core/messages.h"
#include "core/threads.h"

#include <QtCore/QString>

void report_db_error(const std::exception &error)
{
    // Queued even on the main thread: the failed operation finishes undoing
    // its work before a message box can open its own event loop.
    TkqThread::dispatch_to_main_thread([text = QString::fromUtf8(error.what())] {
        messages().post_message(MSG_DATABASE_ERROR, {{QStringLiteral("error"), text}});
    });
}
