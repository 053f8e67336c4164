#include "ui/Accessibility.h"

#include <gtk/gtk.h>

#include <algorithm>

#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>
// After msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>
#include <wx/window.h>

namespace a11y {
namespace {

AtkObject* AccessibleOf(wxWindow* window) {
    if (window == nullptr || window->GetHandle() == nullptr) {
        return nullptr;
    }
    return gtk_widget_get_accessible(GTK_WIDGET(window->GetHandle()));
}

// Runs whenever a window is mapped: a wx dialog is a plain toolkit window with the dialog hint.
gboolean OnWindowMapped(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count == 0) {
        return TRUE;
    }
    GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (!GTK_IS_WINDOW(object)) {
        return TRUE;
    }
    GtkWindow* window = GTK_WINDOW(object);
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(window));
    if (accessible != nullptr && gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_DIALOG &&
        atk_object_get_role(accessible) == ATK_ROLE_FRAME) {
        atk_object_set_role(accessible, ATK_ROLE_DIALOG);
    }
    return TRUE;  // stay installed
}

void KeepUnfocusable(GObject* object, GParamSpec*, gpointer) {
    GtkWidget* widget = GTK_WIDGET(object);
    if (gtk_widget_get_can_focus(widget)) {
        gtk_widget_set_can_focus(widget, FALSE);
    }
}

// wx's own message boxes get their window only as they are shown, just before this runs.
class AlertRoles : public wxModalDialogHook {
  protected:
    int Enter(wxDialog* dialog) override {
        if (dynamic_cast<wxGenericMessageDialog*>(dialog) != nullptr) {
            if (AtkObject* accessible = AccessibleOf(dialog)) {
                atk_object_set_role(accessible, ATK_ROLE_ALERT);
            }
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

}  // namespace

void SetName(wxWindow* control, const std::string& name) {
    AtkObject* accessible = AccessibleOf(control);
    if (accessible == nullptr) {
        return;
    }
    atk_object_set_name(accessible, name.c_str());
    // The part that takes the focus is inside: the drawing area of a scrolled window, the entry of
    // a combo box.
    GtkWidget* widget = GTK_WIDGET(control->GetHandle());
    GtkWidget* inner = nullptr;
    if (GTK_IS_SCROLLED_WINDOW(widget)) {
        inner = gtk_bin_get_child(GTK_BIN(widget));
        // One Tab stop: the area inside, not also its frame (wx makes both focusable again
        // whenever it updates the window's focus, so this holds from then on).
        gtk_widget_set_can_focus(widget, FALSE);
        g_signal_connect(widget, "notify::can-focus", G_CALLBACK(&KeepUnfocusable), nullptr);
    } else if (GTK_IS_COMBO_BOX(widget) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget))) {
        inner = gtk_bin_get_child(GTK_BIN(widget));
    }
    if (inner != nullptr) {
        atk_object_set_name(gtk_widget_get_accessible(inner), name.c_str());
    }
}

void NameToolButtons(wxToolBar* toolbar) {
    GtkWidget* widget = toolbar != nullptr ? GTK_WIDGET(toolbar->GetHandle()) : nullptr;
    // wx may hold the toolkit's bar in a box of its own.
    if (widget != nullptr && !GTK_IS_TOOLBAR(widget) && GTK_IS_BIN(widget)) {
        widget = gtk_bin_get_child(GTK_BIN(widget));
    }
    if (widget == nullptr || !GTK_IS_TOOLBAR(widget)) {
        return;
    }
    // The toolkit's items are wx's tools, separators included, in the same order.
    GtkToolbar* bar = GTK_TOOLBAR(widget);
    const int count =
        std::min(static_cast<int>(toolbar->GetToolsCount()), gtk_toolbar_get_n_items(bar));
    for (int i = 0; i < count; ++i) {
        const wxToolBarToolBase* tool = toolbar->GetToolByPos(i);
        GtkWidget* button = gtk_bin_get_child(GTK_BIN(gtk_toolbar_get_nth_item(bar, i)));
        if (tool == nullptr || tool->IsSeparator() || button == nullptr) {
            continue;
        }
        const wxString name =
            tool->GetShortHelp().empty() ? tool->GetLabel() : tool->GetShortHelp();
        atk_object_set_name(gtk_widget_get_accessible(button), name.utf8_string().c_str());
    }
}

void SetLabelFor(wxStaticText* label, wxWindow* control) {
    if (label == nullptr || control == nullptr || !GTK_IS_LABEL(label->GetHandle())) {
        return;
    }
    // The toolkit links both ways: the mnemonic focuses the control, and the control's
    // accessible object is labelled by the label's.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label->GetHandle()), GTK_WIDGET(control->GetHandle()));
    SetName(control, label->GetLabelText().utf8_string());
}

void SetNoFocus(wxWindow* window) {
    if (window == nullptr || window->GetHandle() == nullptr) {
        return;
    }
    GtkWidget* widget = GTK_WIDGET(window->GetHandle());
    gtk_widget_set_can_focus(widget, FALSE);
    g_signal_connect(widget, "notify::can-focus", G_CALLBACK(&KeepUnfocusable), nullptr);
}

void AnnounceDialogs() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    static AlertRoles alertRoles;
    alertRoles.Register();
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, &OnWindowMapped, nullptr,
                               nullptr);
}

int MnemonicOf(const wxString& label) {
    const int at = label.Find('&');
    return at == wxNOT_FOUND || static_cast<std::size_t>(at) + 1 >= label.length()
               ? 0
               : static_cast<int>(wxToupper(label[static_cast<std::size_t>(at) + 1]));
}

std::string NameOf(wxWindow* control) {
    AtkObject* accessible = AccessibleOf(control);
    const char* name = accessible != nullptr ? atk_object_get_name(accessible) : nullptr;
    return name != nullptr ? name : "";
}

}  // namespace a11y
