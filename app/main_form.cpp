#include "app/main_form.h"

#include "app/main_panel.h"
#include "platform/ipc.h"

#include <QtGui/QCloseEvent>

namespace {

TkqMainPanelFactory &main_panel_factory()
{
    static TkqMainPanelFactory factory;
    return factory;
}

TkqLoginPanelFactory &login_panel_factory()
{
    static TkqLoginPanelFactory factory;
    return factory;
}

} // namespace

void set_main_panel_factory(TkqMainPanelFactory factory) { main_panel_factory() = std::move(factory); }
void set_login_panel_factory(TkqLoginPanelFactory factory) { login_panel_factory() = std::move(factory); }

TMainForm::TMainForm(QWidget *parent) : QWidget(parent) {}

TMainForm::~TMainForm() = default;

void TMainForm::show_login_panel(bool) {}
void TMainForm::show_main_panel() {}
void TMainForm::enter_full_screen() {}
void TMainForm::leave_full_screen() {}
void TMainForm::check_msg() {}
void TMainForm::check_startup_alerts() {}
int TMainForm::get_editor_left() const { return 0; }
TkqMainPanel *TMainForm::main_panel() const { return dynamic_cast<TkqMainPanel *>(m_main_panel); }
bool TMainForm::close_query() { return true; }

void TMainForm::showEvent(QShowEvent *event) { QWidget::showEvent(event); }
void TMainForm::closeEvent(QCloseEvent *event) { QWidget::closeEvent(event); }
void TMainForm::resizeEvent(QResizeEvent *event) { QWidget::resizeEvent(event); }
