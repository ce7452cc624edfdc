#pragma once
// The pop-up of the five map layouts that the mind-map window opens under
// its style button. One picker exists for the program's life; it hides
// instead of closing and forgets its delegate whenever it hides.

#include "ui/base_form.h"

#include <QtCore/QRect>

#include <array>

class TkqButton;

class IkqMindmapSelectStyleFormDelegate
{
public:
    virtual ~IkqMindmapSelectStyleFormDelegate() = default;
    // The user picked a style other than the current one.
    virtual void select_style_form_done(int style) = 0;
};

class TMindmapSelectStyleForm : public TkqBaseForm
{
public:
    TMindmapSelectStyleForm(QWidget *owner, QWidget *parent_form);
    ~TMindmapSelectStyleForm() override;

    IkqMindmapSelectStyleFormDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqMindmapSelectStyleFormDelegate *value) { m_delegate = value; }
    int cur_style() const { return m_cur_style; }
    void set_cur_style(int style);
    // Reports style when it differs from the current one, then cancels.
    void done(int style);
    // Hides the picker and forgets the delegate.
    void cancel();
    TkqButton *button(int style) const { return m_buttons[size_t(style)]; }
    // The picture name a button shows for the current style and theme.
    static QString picture_name(int style, int cur_style, bool dark);

protected:
    void do_init() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    bool do_create_params() override { return false; }
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void layout_buttons();

    IkqMindmapSelectStyleFormDelegate *m_delegate = nullptr;
    std::array<TkqButton *, 5> m_buttons{};
    int m_cur_style = 0;
};

// The single picker, made on first use.
TMindmapSelectStyleForm *select_style_form();
// The picker when it has been made, else none.
TMindmapSelectStyleForm *existing_select_style_form();
// anchor: in global coordinates; the picker opens centred under it.
void show_select_style_form(int style, const QRect &anchor, IkqMindmapSelectStyleFormDelegate *delegate);
