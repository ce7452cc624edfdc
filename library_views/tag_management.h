#pragma once
// The "Manage Tags" dialog: the tag management list in a themed form. It is
// opened modally from the tag commands of the sheet list and the folder
// tree and reloads its list when the tags change anywhere.

#include "ui/base_form.h"

#include <functional>

class TkqTagManagementView;

class TTagManagementForm : public TkqBaseForm
{
public:
    TTagManagementForm(QWidget *owner, QWidget *parent_form);
    ~TTagManagementForm() override;

    TkqTagManagementView *view() const { return m_view; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_place_controls() override;
    void do_language_changed() override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TkqTagManagementView *m_view = nullptr;
};

// Opens the dialog modally over the parent form and frees it.
void show_tag_management(QWidget *parent_form);

using TkqTagManagementOpener = std::function<void(QWidget *parent_form)>;
// Tests replace the modal showing; null restores it.
void set_tag_management_opener(TkqTagManagementOpener opener);
