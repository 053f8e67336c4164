#include "window/MainFrame.h"

#include "HostFace.h"
#include "HostMenus.h"
#include "HostWorkspace.h"
#include "platform/Translation.h"
#include "ui/Accessibility.h"
#include "window/AppIcon.h"
#include "window/WindowFace.h"
#include "window/Workspace.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <algorithm>
#include <filesystem>

namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 440;
constexpr int kMargin = 16;

// Menu titles carry & before their mnemonic; the start page's text names them without it.
wxString WithoutMnemonic(const std::string& title) {
    return wxMenuItem::GetLabelText(wxString::FromUTF8(title));
}

// The menu plug-ins add their commands to, as the menu bar shows it.
wxString ExtensionsMenuTitle() {
    return _("E&xtensions");
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

MainFrame::MainFrame()
    : wxFrame(nullptr, wxID_ANY, "Sealbatch", wxDefaultPosition,
              wxSize(kWindowWidth, kWindowHeight)) {
    SetName("SealbatchMainWindow");
    a11y::AnnounceDialogs();
    SetIcons(AppIconBundle());
    for (const char* menu :
         {"File", kExtensionsMenu, "Help", kUsingExtensionsMenu, kAboutExtensionsMenu}) {
        host::DefineMenu(menu);
    }
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
    modalDialogs_.Register();
    cancelDialogs_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnCancelDialogsTimer(); });
    Bind(wxEVT_MENU, &MainFrame::OnQuit, this, wxID_EXIT);
}

void MainFrame::LoadPlugIns(const std::string& folder) {
    plugInsFolder_ = folder;
    plugIns_ = host::LoadPlugIns(folder);
    BuildMenuBar();
    if (!BuildWorkspacePage()) {
        BuildStartPage();
    }
}

bool MainFrame::BuildWorkspacePage() {
    host::SetCommandRunner([this](const std::function<void()>& command) { RunCommand(command); });
    wxWindow* workspace = BuildWorkspace(this);
    if (workspace == nullptr) {
        return false;
    }
    startPage_ = workspace;
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(workspace, wxSizerFlags(1).Expand());
    SetSizer(frameSizer);
    // Nothing of the plug-in's controls is cut off.
    const wxSize fitting = frameSizer->ComputeFittingClientSize(this);
    SetMinClientSize(fitting);
    wxSize size = GetClientSize();
    size.IncTo(fitting);
    size.DecTo(wxDisplay(this).GetClientArea().GetSize());  // a small screen: as large as it is
    SetClientSize(size);
    Layout();
    if (host::Workspace().handed != nullptr) {
        SetDropTarget(new HandedDocumentsTarget(
            [this] {
                return runningCommands_ == 0 && modalDialogs_.open.empty() && !closing_ &&
                       !sessionEnding_;
            },
            [this](const std::vector<std::string>& paths) {
                CallAfter([this, paths] { HandDocuments(paths); });
            }));
    }
    return true;
}

void MainFrame::HandDocuments(const std::vector<std::string>& paths) {
    if (closing_ || sessionEnding_ || paths.empty()) {
        return;
    }
    if (host::Workspace().handed == nullptr) {
        std::string names;
        for (const auto& path : paths) {
            names += "\n" + path;
        }
        host::CurrentFace().Alert(wxGetTranslation(kMessageNoPlugInTakesDocuments).utf8_string() +
                                  names);
        return;
    }
    std::vector<std::string> existing;
    if (const std::string missing = FindHandedPaths(paths, existing); !missing.empty()) {
        host::CurrentFace().Alert(missing);
    }
    if (!existing.empty() && !closing_ && !sessionEnding_) {
        RunCommand([&existing] { host::HandDocuments(existing); });
    }
}

std::string MainFrame::PlugInsText() const {
    std::string text;
    for (const auto& plugIn : plugIns_) {
        // Appended in place: GCC 12 at -O3 misreads "\n" + a temporary as an overlapping copy.
        text.push_back('\n');
        if (plugIn.started.running) {
            // TRANSLATORS: {0} is a plug-in's file name, {1} the name it runs under.
            text += FillIn(_("{0}: running ({1})").utf8_string(),
                           {FileName(plugIn.path), plugIn.started.extensionName});
        } else {
            // TRANSLATORS: {0} is a plug-in's file name, {1} why it did not start.
            text += FillIn(_("{0}: not started: {1}").utf8_string(),
                           {FileName(plugIn.path), plugIn.started.failure});
        }
    }
    if (plugIns_.empty()) {
        text.push_back('\n');
        text.append(_("No plug-in (*.api) was found.").utf8_string());
    }
    return FillIn(_("Plug-ins folder: {0}").utf8_string(), {plugInsFolder_}) + text;
}

void MainFrame::ReportFailedPlugIns() {
    // A session that ended before this was called has unloaded the plug-ins itself.
    if (closing_ || sessionEnding_) {
        return;
    }
    std::string text;
    for (const auto& plugIn : plugIns_) {
        if (!plugIn.started.running) {
            text += "\n" + plugIn.path + ": " + plugIn.started.failure + ".";
        }
    }
    if (!text.empty()) {
        host::CurrentFace().Alert(_("These plug-ins could not be started:").utf8_string() + text);
    }
}

wxMenu* MainFrame::MenuOfHostMenu(const std::string& hostMenu) {
    auto* menu = new wxMenu;
    for (const auto& item : host::MenuItems(hostMenu)) {
        const int id = wxWindow::NewControlId();
        itemNamesById_[id] = item.name;
        menu->Append(id, wxString::FromUTF8(item.title));
        Bind(wxEVT_MENU, &MainFrame::OnHostMenuItem, this, id);
    }
    if (menu->GetMenuItemCount() == 0) {
        menu->Append(wxID_ANY, _("(none)"))->Enable(false);
    }
    return menu;
}

void MainFrame::BuildMenuBar() {
    auto* bar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(wxID_EXIT, _("&Quit") + "\tCtrl+Q");
    bar->Append(file, _("&File"));
    bar->Append(MenuOfHostMenu(kExtensionsMenu), ExtensionsMenuTitle());

    auto* help = new wxMenu;
    help->AppendSubMenu(MenuOfHostMenu(kUsingExtensionsMenu), _("&Using Extensions"));
    wxMenu* about = MenuOfHostMenu(kAboutExtensionsMenu);
    about->AppendSeparator();
    const int plugInsId = wxWindow::NewControlId();
    about->Append(plugInsId, _("&Plug-ins..."));
    Bind(wxEVT_MENU, &MainFrame::OnShowPlugIns, this, plugInsId);
    help->AppendSubMenu(about, _("&About Extensions"));
    bar->Append(help, _("&Help"));
    SetMenuBar(bar);
}

void MainFrame::BuildStartPage() {
    auto* page = new wxPanel(this);
    startPage_ = page;
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* heading = new wxStaticText(page, wxID_ANY, _("Secure batches of PDF documents"));
    heading->SetFont(heading->GetFont().Bold().Scaled(1.4f));
    column->Add(heading, wxSizerFlags().Border(wxALL, kMargin));

    const auto extensions = host::MenuItems(kExtensionsMenu);
    std::string guide;
    if (extensions.empty()) {
        // What was looked for and why it failed is under Help > About Extensions > Plug-ins.
        // TRANSLATORS: {0} is the plug-ins folder.
        guide = FillIn(_("No extension is loaded, so there is nothing to run yet. Put the plug-in "
                         "(Sealbatch.api) into the plug-ins folder {0} and start this window "
                         "again.")
                           .utf8_string(),
                       {plugInsFolder_});
    } else {
        // TRANSLATORS: {0} > {1} is the menu and the menu item that start a run.
        guide = FillIn(
            _("Sealbatch gives every PDF document of a folder (or every file you pick) fresh "
              "random passwords, saves a secured copy into the output folder, and writes the "
              "passwords into a password file for you to hand out. Your documents themselves are "
              "never changed.\n\n"
              "To start, choose {0} > {1} or press the button below. First you see the settings; "
              "after OK you choose the input folder (or files), and at the end a window tells you "
              "how many files were secured, which were not and why, and where the copies and "
              "passwords are.")
                .utf8_string(),
            {WithoutMnemonic(ExtensionsMenuTitle().utf8_string()).utf8_string(),
             WithoutMnemonic(extensions.front().title).utf8_string()});
    }
    auto* text = new wxStaticText(page, wxID_ANY, wxString::FromUTF8(guide));
    column->Add(text, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, kMargin));
    // The text fills the window's width, however wide the window is made.
    page->Bind(wxEVT_SIZE, [page, text, guide](wxSizeEvent& event) {
        const int width = event.GetSize().x - 2 * page->FromDIP(kMargin);
        if (width > 0) {
            text->SetLabelText(wxString::FromUTF8(guide));
            text->Wrap(width);
        }
        event.Skip();
    });

    if (!extensions.empty()) {
        // With the menu item's mnemonic: Alt and its letter press it.
        auto* button = new wxButton(page, wxID_ANY, wxString::FromUTF8(extensions.front().title));
        button->SetName("StartButton");
        button->Bind(wxEVT_BUTTON, &MainFrame::OnSecureFilesButton, this);
        column->Add(button, wxSizerFlags().Border(wxALL, kMargin));
        button->SetFocus();
        startButton_ = button;
    }

    page->SetSizer(column);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(page, wxSizerFlags(1).Expand());
    SetSizer(frameSizer);
    Layout();
}

void MainFrame::CancelRunningCommand() {
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog != nullptr && dialog->GetParent() == this && dialog->IsShown() &&
            !dialog->IsModal()) {
            dialog->Close();
        }
    }
}

void MainFrame::OnHostMenuItem(wxCommandEvent& event) {
    const auto it = itemNamesById_.find(event.GetId());
    if (it != itemNamesById_.end()) {
        RunMenuItem(it->second);
    }
}

void MainFrame::OnSecureFilesButton(wxCommandEvent&) {
    const auto extensions = host::MenuItems(kExtensionsMenu);
    if (!extensions.empty()) {
        RunMenuItem(extensions.front().name);
    }
}

void MainFrame::RunMenuItem(const std::string& itemName) {
    RunCommand([&itemName] { host::ExecuteMenuItem(itemName); });
}

void MainFrame::RunCommand(const std::function<void()>& command) {
    wxMenuBar* bar = GetMenuBar();
    // The menus after File, and the start page, wait until the command is done.
    const auto enableCommands = [this, bar](bool enable) {
        for (std::size_t menu = 1; bar != nullptr && menu < bar->GetMenuCount(); ++menu) {
            bar->EnableTop(menu, enable);
        }
        if (startPage_ != nullptr) {
            startPage_->Enable(enable);
        }
    };
    // Where the keyboard user was: the focus goes back there once the command is done.
    const wxWeakRef<wxWindow> focused = wxWindow::FindFocus();
    if (runningCommands_++ == 0) {
        enableCommands(false);
    }
    command();
    if (--runningCommands_ > 0) {
        return;
    }
    enableCommands(true);
    if (focused && wxGetTopLevelParent(focused.get()) == this) {
        focused->SetFocus();
    } else if (startButton_ != nullptr) {
        startButton_->SetFocus();
    }
    if (sessionEnding_) {
        cancelDialogs_.Stop();
        Close();
    } else if (closeAfterCommand_) {
        CallAfter([this] { Close(); });
    }
}

void MainFrame::EndSession() {
    sessionEnding_ = true;
    if (runningCommands_ == 0 && modalDialogs_.open.empty()) {
        Close();
        return;
    }
    // A command runs behind its dialogs, or a message of the window's own is open. Cancelled, a
    // command returns (a batch stops after the current document, whose record is kept); the
    // message it then shows is cancelled too.
    CancelCommandDialogs();
    cancelDialogs_.Start(100);
}

void MainFrame::OnCancelDialogsTimer() {
    CancelCommandDialogs();
    // A command closes the window as it returns; without one, the last dialog gone does.
    if (runningCommands_ == 0 && modalDialogs_.open.empty()) {
        cancelDialogs_.Stop();
        Close();
    }
}

void MainFrame::CancelCommandDialogs() {
    // Native choosers and message boxes are not always among the top-level windows, but every
    // modal dialog passes the hook.
    std::vector<wxDialog*> dialogs = modalDialogs_.open;
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr) {
            dialogs.push_back(dialog);
        }
    }
    for (wxDialog* dialog : dialogs) {
        if (!dialog->IsShown()) {
            continue;
        }
        if (dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
        } else {
            // A progress dialog takes this as Cancel; a native message box that runs its own
            // loop ends on it as on Cancel.
            dialog->Hide();
        }
    }
}

int MainFrame::ModalDialogs::Enter(wxDialog* dialog) {
    open.push_back(dialog);
    return wxID_NONE;
}

void MainFrame::ModalDialogs::Exit(wxDialog* dialog) {
    open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
}

void MainFrame::OnShowPlugIns(wxCommandEvent&) {
    host::CurrentFace().Alert(PlugInsText());
}

void MainFrame::OnQuit(wxCommandEvent&) {
    Close();
}

void MainFrame::OnClose(wxCloseEvent& event) {
    // While a command runs (the window is disabled behind its dialogs, though not behind every
    // native one), the plug-in that runs it cannot be unloaded: a close that cannot be refused
    // ends the session as soon as the command has returned.
    if (runningCommands_ > 0 || !IsEnabled()) {
        if (!event.CanVeto()) {
            EndSession();
            return;
        }
        event.Veto();
        // A run shows a modeless progress dialog and leaves this window enabled: the window
        // closes only once the run has ended, and only when the user agrees to cancel it.
        if (IsEnabled() && modalDialogs_.open.empty() && !closeAfterCommand_ &&
            host::AskYesNo(wxGetTranslation(kQuestionCancelRunningBatch).utf8_string())) {
            closeAfterCommand_ = true;
            CancelRunningCommand();
        }
        return;
    }
    if (!closing_) {
        closing_ = true;
        host::UnloadPlugIns(plugIns_);
        host::SetCommandRunner(nullptr);
        host::ForgetWorkspace();
    }
    Destroy();
}
