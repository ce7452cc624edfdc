/*
 * Keeps the program's main form in one guarded static pointer, which empties itself when the
 * widget is destroyed.
 */
#include "ui/main_form.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace {

QPointer<QWidget> &the_main_form()
{
    static QPointer<QWidget> form;
    return form;
}

} // namespace

QWidget *main_form()
{
    return the_main_form().data();
}

void set_main_form(QWidget *form)
{
    the_main_form() = form;
}
