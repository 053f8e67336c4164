#include "ui/Accessibility.h"

#include <gtk/gtk.h>

#include <wx/stattext.h>
#include <wx/toplevel.h>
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

}  // namespace

void SetName(wxWindow* control, const std::string& name) {
    if (AtkObject* accessible = AccessibleOf(control)) {
        atk_object_set_name(accessible, name.c_str());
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
    if (window != nullptr && window->GetHandle() != nullptr) {
        gtk_widget_set_can_focus(GTK_WIDGET(window->GetHandle()), FALSE);
    }
}

void SetAlertRole(wxTopLevelWindow* window) {
    if (AtkObject* accessible = AccessibleOf(window)) {
        atk_object_set_role(accessible, ATK_ROLE_ALERT);
    }
}

void AnnounceDialogs() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, &OnWindowMapped, nullptr,
                               nullptr);
}

std::string NameOf(wxWindow* control) {
    AtkObject* accessible = AccessibleOf(control);
    const char* name = accessible != nullptr ? atk_object_get_name(accessible) : nullptr;
    return name != nullptr ? name : "";
}

}  // namespace a11y
