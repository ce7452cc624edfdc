// A stand-in body until the program's real one: the main window with what
// the command line asked for, and the loop.
#include "app/startup.h"

#include "ai/views/chat_selection_menu.h"
#include "app/main_form.h"

#include <QtWidgets/QApplication>

#include <memory>

int run_program(const TkqStartupArgs &args)
{
    auto form = std::make_unique<TMainForm>();
    if (!args.files.isEmpty())
        form->set_open_files(args.files);
    if (!args.sheet_guid.isEmpty())
        form->set_open_sheet_guid(args.sheet_guid);
    if (!args.document_link.isEmpty())
        form->open_document_link(args.document_link);
    form->show();
    QApplication::exec();
    form.reset();
    free_ai_chat_float_menu_caller();
    return 0;
}
