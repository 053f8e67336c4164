#include "ui/AboutHelp.h"

#include "ui/Accessibility.h"
#include "ui/Artwork.h"
#include "ui/BuildInfo.h"
#include "ui/UiFace.h"

#include <dlfcn.h>

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/splitter.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/sysopt.h>
#include <wx/toolbar.h>
#include <wx/translation.h>
#include <wx/treectrl.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cctype>
#include <memory>

CDlgAbout::CDlgAbout(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxGetTranslation(kAboutCaption)) {
    SetClientSize(ConvertDialogToPixels(wxSize(235, 220)));
    const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    const auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    auto* ok = new wxButton(this, wxID_OK, "OK", at(177, 199), size(50, 14));
    ok->SetDefault();
    const wxSize bannerSize = size(116, 41);
    new wxStaticBitmap(
        this, wxID_ANY,
        artwork::DrawnBundle(artwork::kAboutBanner, bannerSize, GetBackgroundColour()), at(59, 9),
        bannerSize, wxBORDER_SIMPLE);
    auto* description =
        new wxStaticText(this, wxID_ANY, wxGetTranslation(kAboutDescription), at(13, 75),
                         size(207, 29), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    description->Wrap(size(207, 29).x);
    new wxStaticBox(this, wxID_ANY, wxString(), at(7, 55), size(221, 58));
    frame_ = new wxStaticBox(this, aboutids::kLowerFrame, wxGetTranslation(kAboutCaption),
                             at(7, 119), size(221, 75));
    new wxStaticText(this, wxID_ANY, wxGetTranslation(kAboutProductLine), at(15, 137), size(207, 8),
                     wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    versionLine_ = new wxStaticText(this, aboutids::kVersionLine, "Version 1.1", at(15, 147),
                                    size(207, 8), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    new wxStaticText(this, aboutids::kBuildLine, wxString::FromUTF8(ThisBuildLine()), at(15, 157),
                     size(207, 8), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);

    // Set when the box opens, whatever the layout above says.
    frame_->SetLabel(wxGetTranslation(kAboutFrameCaption));
    versionLine_->SetLabel(wxString::Format(wxGetTranslation(kAboutVersionFormat),
                                            kAboutMajorVersion, kAboutMinorVersion,
                                            kAboutBuildDate));
    OpenHelpOnF1(*this, kOverviewHelpTopic);
    Centre(wxBOTH);
}

std::string ThisBuildLine() {
    return wxString::Format(wxGetTranslation(kAboutThisBuildFormat), kBuildVersion, kBuildDate)
        .utf8_string();
}

void ShowAbout() {
    CDlgAbout about(nullptr);
    about.ShowModal();
}

namespace {

struct HelpState {
    std::string bookPath;
    bool bookPathSet = false;
    std::unique_ptr<wxHtmlHelpController> controller;
    std::string addedBook;               // the book the controller holds
    wxWeakRef<wxWindow> preparedWindow;  // the help window already sized and given its keys
};

// Wide enough for the pages' tables and headings beside the contents; at most most of the screen.
constexpr int kHelpWidth = 1000;
constexpr int kHelpHeight = 720;
constexpr int kMostOfTheScreen = 90;  // percent
constexpr int kHelpContentsWidth = 330;

HelpState& Help() {
    static HelpState state;
    return state;
}

wxWindow* HelpWindowOf(wxHtmlHelpController& controller) {
    return controller.GetHelpWindow() != nullptr ? wxGetTopLevelParent(controller.GetHelpWindow())
                                                 : nullptr;
}

// The viewer's controls as a screen reader announces them: by their tooltips, or by what they
// show.
void NameHelpControls(wxWindow& window) {
    for (wxWindow* child : window.GetChildren()) {
        NameHelpControls(*child);
        const wxString tip = child->GetToolTipText();
        if (auto* toolbar = dynamic_cast<wxToolBar*>(child)) {
            a11y::NameToolButtons(toolbar);
        } else if (!tip.empty()) {
            a11y::SetName(child, tip.utf8_string());
        } else if (dynamic_cast<wxHtmlWindow*>(child) != nullptr) {
            a11y::SetName(child, Tr("Help page"));
        } else if (dynamic_cast<wxTreeCtrl*>(child) != nullptr) {
            a11y::SetName(child, Tr("Contents"));
        } else if (dynamic_cast<wxNotebook*>(child) != nullptr) {
            a11y::SetName(child, Tr("Contents, index and search"));
        } else if (dynamic_cast<wxComboBox*>(child) != nullptr) {
            a11y::SetName(child, Tr("Bookmarks"));
        } else if (!child->GetChildren().empty()) {
            a11y::SetNoFocus(child);  // a panel that holds controls is no Tab stop of its own
        }
    }
}

// A help window the controller has just made: sized for the pages, closed by Escape and Ctrl+W
// as other windows of the desktop are.
void PrepareHelpWindow(wxWindow* window, wxHtmlHelpWindow* viewer) {
    HelpState& help = Help();
    if (window == nullptr || help.preparedWindow.get() == window) {
        return;
    }
    help.preparedWindow = window;
    const wxRect screen = wxDisplay(window).GetClientArea();
    window->SetSize(std::min(window->FromDIP(kHelpWidth), screen.width * kMostOfTheScreen / 100),
                    std::min(window->FromDIP(kHelpHeight), screen.height * kMostOfTheScreen / 100));
    window->Centre(wxBOTH);
    // The contents as wide as their longest title.
    if (wxSplitterWindow* panes = viewer != nullptr ? viewer->GetSplitterWindow() : nullptr) {
        panes->SetSashPosition(window->FromDIP(kHelpContentsWidth));
    }
    NameHelpControls(*window);
    window->Bind(wxEVT_CHAR_HOOK, [window](wxKeyEvent& event) {
        const bool escape = event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE;
        const bool ctrlW = event.GetKeyCode() == 'W' && event.GetModifiers() == wxMOD_CONTROL;
        if (escape || ctrlW) {
            window->Close();
            return;
        }
        event.Skip();
    });
}

// The viewer's icons, our vector pictures, while it makes its window. It asks for plain bitmaps,
// one pixel per unit, which a scaled display shows blurred; GiveHelpWindowSharpIcons then hands
// the same pictures to its controls as bundles.
class HelpArtProvider : public wxArtProvider {
  protected:
    wxBitmapBundle CreateBitmapBundle(const wxArtID& id, const wxArtClient& client,
                                      const wxSize& size) override {
        return artwork::HelpWindowIcon(id, size.IsFullySpecified() ? size : GetDIPSizeHint(client));
    }
};

// The viewer's toolbar tools and bookmark buttons, by id, with the art they show.
constexpr struct {
    int id;
    const char* artId;
} kHelpWindowArt[] = {
    {wxID_HTML_PANEL, wxART_HELP_SIDE_PANEL},
    {wxID_HTML_BACK, wxART_GO_BACK},
    {wxID_HTML_FORWARD, wxART_GO_FORWARD},
    {wxID_HTML_UPNODE, wxART_GO_TO_PARENT},
    {wxID_HTML_UP, wxART_GO_UP},
    {wxID_HTML_DOWN, wxART_GO_DOWN},
    {wxID_HTML_PRINT, wxART_PRINT},
    {wxID_HTML_OPENFILE, wxART_FILE_OPEN},
    {wxID_HTML_OPTIONS, wxART_HELP_SETTINGS},
    {wxID_HTML_BOOKMARKSADD, wxART_ADD_BOOKMARK},
    {wxID_HTML_BOOKMARKSREMOVE, wxART_DEL_BOOKMARK},
};

void GiveHelpWindowSharpIcons(wxWindow& window) {
    for (wxWindow* child : window.GetChildren()) {
        GiveHelpWindowSharpIcons(*child);
        if (auto* toolbar = dynamic_cast<wxToolBar*>(child)) {
            const wxSize side = wxArtProvider::GetDIPSizeHint(wxART_TOOLBAR);
            for (const auto& art : kHelpWindowArt) {
                if (toolbar->FindById(art.id) != nullptr) {
                    toolbar->SetToolNormalBitmap(art.id, artwork::HelpWindowIcon(art.artId, side));
                }
            }
        } else if (auto* button = dynamic_cast<wxBitmapButton*>(child)) {
            const wxSize side = wxArtProvider::GetDIPSizeHint(wxART_BUTTON);
            for (const auto& art : kHelpWindowArt) {
                if (button->GetId() == art.id) {
                    button->SetBitmap(artwork::HelpWindowIcon(art.artId, side));
                }
            }
        } else if (auto* contents = dynamic_cast<wxTreeCtrl*>(child)) {
            // In the order of the viewer's own image list: book, folder, page.
            const wxSize side(16, 16);
            wxWithImages::Images images;
            for (const char* artId : {wxART_HELP_BOOK, wxART_HELP_FOLDER, wxART_HELP_PAGE}) {
                images.push_back(artwork::HelpWindowIcon(artId, side));
            }
            contents->SetImages(images);
        }
    }
}

// The viewer, preparing its window as it makes it: over a modal dialog the window runs modally
// at once, so afterwards is too late.
class HelpController : public wxHtmlHelpController {
  public:
    using wxHtmlHelpController::wxHtmlHelpController;

  protected:
    wxWindow* CreateHelpWindow() override {
        // Only while the window is made: the provider's code lives in this module, and other
        // windows keep their own art.
        auto* art = new HelpArtProvider;
        wxArtProvider::Push(art);
        wxWindow* window = wxHtmlHelpController::CreateHelpWindow();
        wxArtProvider::Delete(art);
        if (wxWindow* frame = FindTopLevelWindow()) {
            GiveHelpWindowSharpIcons(*frame);
        }
        PrepareHelpWindow(FindTopLevelWindow(), m_helpWindow);
        return window;
    }
};

// The help viewer, holding the current book; nullptr (after telling the user) when the book
// cannot be opened.
wxHtmlHelpController* OpenHelpBook() {
    static bool handlersAdded = false;
    if (!handlersAdded) {
        // Pages are found by name, not through the desktop's MIME data, which would have the
        // viewer show *.htm pages as plain text.
        wxSystemOptions::SetOption("filesys.no-mimetypesmanager", 1);
        wxFileSystem::AddHandler(new wxArchiveFSHandler);
        handlersAdded = true;
    }
    HelpState& help = Help();
    const std::string book = HelpBookPath();
    if (!help.controller || help.addedBook != book) {
        help.controller.reset();
        help.addedBook.clear();
        auto controller = std::make_unique<HelpController>(wxHF_DEFAULT_STYLE);
        // TRANSLATORS: %s is the title of the help page shown.
        controller->SetTitleFormat(_("Sealbatch Help: %s"));
        wxLogNull quiet;
        if (!wxFileName::FileExists(wxString::FromUTF8(book)) ||
            !controller->AddBook(wxFileName(wxString::FromUTF8(book)), false)) {
            return nullptr;
        }
        help.controller = std::move(controller);
        help.addedBook = book;
    }
    return help.controller.get();
}

template <class Open>
void ShowHelp(Open open) {
    wxBusyCursor busy;
    wxHtmlHelpController* controller = OpenHelpBook();
    bool shown = false;
    if (controller != nullptr) {
        wxLogNull quiet;
        shown = open(*controller);
    }
    if (!shown) {
        ui::CurrentUiFace().ShowMessage(Tr(kMessageHelpFailed), ui::kMessageCaption);
        return;
    }
    // A help window open before a batch started waits with the other windows; help asked for is
    // help the user can scroll and close, and it starts nothing.
    if (wxWindow* frame = HelpFrame(); frame != nullptr && !frame->IsEnabled()) {
        frame->Enable();
    }
}

std::string ThisModulePath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ThisModulePath), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

}  // namespace

void ShowHelpContents() {
    ShowHelp([](wxHtmlHelpController& controller) { return controller.DisplayContents(); });
}

void ShowPasswordsHelp() {
    ShowHelpTopic(kPasswordsHelpTopic);
}

void ShowHelpTopic(const std::string& topic) {
    ShowHelp([&topic](wxHtmlHelpController& controller) {
        return controller.Display(wxString::FromUTF8(topic));
    });
}

bool IsHelpKey(const wxKeyEvent& event) {
    return event.GetKeyCode() == WXK_F1 && event.GetModifiers() == wxMOD_NONE;
}

void OpenHelpOnF1(wxWindow& window, const std::string& topic) {
    window.Bind(wxEVT_CHAR_HOOK, [topic](wxKeyEvent& event) {
        if (IsHelpKey(event)) {
            ShowHelpTopic(topic);
            return;
        }
        event.Skip();
    });
}

std::string HelpBookPathBeside(const std::string& modulePath) {
    const std::string extension = ".api";
    std::string path = modulePath;
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    bool isPlugin = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                    path.size() - dot == extension.size();
    for (std::size_t i = 0; isPlugin && i < extension.size(); ++i) {
        isPlugin = std::tolower(static_cast<unsigned char>(path[dot + i])) == extension[i];
    }
    if (isPlugin) {
        path.erase(dot);
    }
    return path + ".htb";
}

std::string HelpBookPath() {
    HelpState& help = Help();
    if (!help.bookPathSet) {
        help.bookPath = HelpBookPathBeside(ThisModulePath());
        help.bookPathSet = true;
    }
    return help.bookPath;
}

void SetHelpBookPath(const std::string& path) {
    Help().bookPath = path;
    Help().bookPathSet = true;
}

std::string OpenedHelpPage() {
    HelpState& help = Help();
    if (!help.controller || help.controller->GetHelpWindow() == nullptr) {
        return {};
    }
    wxHtmlWindow* page = help.controller->GetHelpWindow()->GetHtmlWindow();
    if (page == nullptr) {
        return {};
    }
    const wxString anchor = page->GetOpenedAnchor();
    return (anchor.empty() ? page->GetOpenedPage() : page->GetOpenedPage() + "#" + anchor)
        .utf8_string();
}

wxWindow* HelpFrame() {
    HelpState& help = Help();
    return help.controller ? HelpWindowOf(*help.controller) : nullptr;
}

void CloseHelp() {
    HelpState& help = Help();
    if (help.controller) {
        if (wxWindow* frame = HelpFrame()) {
            frame->Destroy();
        }
        help.controller.reset();
        help.addedBook.clear();
    }
}
