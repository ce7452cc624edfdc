/*
 * Declares the search box view and the interface it reports through. The owner sets a delegate,
 * places the box with set_offset_y and set_should_height, and passes on edit commands, which act
 * on the inner text field. That field exists only after init_view, so methods such as clear and
 * focus_search have to wait for it.
 */
#pragma once
// The rounded search box at the top of the folder tree. After a pause in
// typing, or at once on Enter, it reports the text to its owner.

#include "ui/base_view.h"

class TkqClearButton;
class TkqRVSingleLineEditor;

class IkqSearchPanelDelegate
{
public:
    virtual ~IkqSearchPanelDelegate() = default;
    virtual void search_changed(const QString &text) = 0; // never empty
    // Sent without the typing pause; clear() sends it even if the field was already empty.
    virtual void search_cleared() = 0;
    virtual void search_escape() = 0;
    // Sent on gaining and on losing focus alike, without saying which.
    virtual void search_focus_changed() = 0;
};

class TkqSearchPanel : public TkqBaseView
{
public:
    TkqSearchPanel(QWidget *owner, QWidget *form);
    ~TkqSearchPanel() override;

    // Not owned.
    IkqSearchPanelDelegate *delegate() const { return m_delegate; }
    // Pass nullptr before the delegate is destroyed, as the calls check only for null.
    void set_delegate(IkqSearchPanelDelegate *value) { m_delegate = value; }
    int offset_y() const { return m_offset_y; }
    void set_offset_y(int value);
    int should_height() const { return m_should_height; }
    void set_should_height(int value);

    void clear();
    void enable(bool enabled);
    bool focused_search() const;
    void focus_search();
    void lang_changed();
    void form_activate(bool activate);

    bool can_copy() const;
    bool can_paste() const;
    bool can_undo() const;
    bool can_redo() const;
    void copy();
    void cut();
    void del();
    void paste();
    void sel_all();
    void undo();
    void redo();

    TkqRVSingleLineEditor *search_edit() const { return m_search_edit; }
    TkqClearButton *clear_button() const { return m_btn_clear; }

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    void layout_content() override;
    void apply_theme() override;

private:
    void search_step();
    void field_changed();
    QPixmap search_picture() const;

    TkqRVSingleLineEditor *m_search_edit = nullptr;
    TkqClearButton *m_btn_clear = nullptr;
    bool m_form_activate = false;
    IkqSearchPanelDelegate *m_delegate = nullptr;
    int m_offset_y = 0;
    // An unscaled default; set_should_height stores its value as given, so scaling is up to the
    // caller.
    int m_should_height = 30;
};
