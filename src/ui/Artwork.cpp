/*
 * Supplies the program's pictures in two ways. Icons are SVG text built at compile time from
 * macros and turned into bitmap bundles by Bundle and HelpWindowIcon, which the toolkit scales to
 * any size. The About banner is instead painted with a graphics context by Draw. DrawnBundle wraps
 * that painting in a bundle that repaints only when a new size is asked for. The colour constants
 * and the Padlock and Sheet helpers serve the painted pictures; the SVG strings carry their own
 * colours.
 */
#include "ui/Artwork.h"

#include <wx/artprov.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/translation.h>

#include <algorithm>
#include <memory>

namespace artwork {
namespace {

// Colours for the painted pictures (Padlock, Sheet, AboutBanner); the SVG icons below do not use
// them.
const wxColour kInk(40, 56, 92);
const wxColour kGold(226, 172, 42);
const wxColour kGoldDark(150, 106, 16);
const wxColour kSteel(120, 128, 140);
const wxColour kPaper(252, 252, 248);
const wxColour kShield(46, 108, 186);

// The pictures that stand beside text, as vectors: sharp at any scale, and drawn with outlines
// and light fills that read on light and dark backgrounds alike. All on a 64 x 64 grid.
#define SEALBATCH_PADLOCK(x, y)                                                              \
    "<g transform='translate(" #x " " #y                                                     \
    ")'>"                                                                                    \
    "<path d='M5 9 V4 A6 6 0 0 1 17 4 V9' fill='none' stroke='#78808c' stroke-width='3.5'/>" \
    "<rect x='0' y='8' width='22' height='17' rx='3' fill='#e2ac2a' stroke='#966a10' "       \
    "stroke-width='1.5'/>"                                                                   \
    "<circle cx='11' cy='14.5' r='2.6' fill='#28385c'/>"                                     \
    "<rect x='10' y='15' width='2' height='6' fill='#28385c'/></g>"
// A 32 x 42 page with a folded top-right corner, placed by translating it to (x, y). Both
// arguments are stringized with #, so they must be literal numbers: SEALBATCH_SHEET(6, 4) yields
// "translate(6 4)".
#define SEALBATCH_SHEET(x, y)                                                               \
    "<g transform='translate(" #x " " #y                                                    \
    ")'>"                                                                                   \
    "<path d='M0 0 H22 L32 10 V42 H0 Z' fill='#fcfcf8' stroke='#28385c' stroke-width='2'/>" \
    "<path d='M22 0 V10 H32' fill='none' stroke='#28385c' stroke-width='2'/>"               \
    "<path d='M5 17 H27 M5 23 H27 M5 29 H27 M5 35 H20' stroke='#78808c' stroke-width='2'/></g>"
// Wraps a body on the 64 x 64 grid. The body is joined to the tags by adjacent string literals, so
// each icon is one constant string with no work at run time.
#define SEALBATCH_SVG(body)                                                                    \
    "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' viewBox='0 0 64 64'>" body \
    "</svg>"

// Two overlapping sheets with a padlock at the lower right. The second sheet, at (16, 12), ends at
// (48, 54), inside the 64 grid.
const char* const kGeneralSvg =
    SEALBATCH_SVG(SEALBATCH_SHEET(6, 4) SEALBATCH_SHEET(16, 12) SEALBATCH_PADLOCK(38, 36));

// A shield with a tick mark on it.
const char* const kSecuritySvg = SEALBATCH_SVG(
    "<path d='M32 3 L57 12 C57 39 46 52 32 61 C18 52 7 39 7 12 Z' fill='#2e6cba' "
    "stroke='#fcfcf8' stroke-width='2.5'/>"
    "<path d='M19 32 L29 42 L46 21' fill='none' stroke='#ffffff' stroke-width='6' "
    "stroke-linecap='round' stroke-linejoin='round'/>");

// A key under a hidden password: the three asterisks stand on a plate of their own.
const char* const kPasswordsSvg = SEALBATCH_SVG(
    "<rect x='18' y='2' width='44' height='20' rx='4' fill='#fcfcf8' stroke='#28385c' "
    "stroke-width='2'/>"
    "<path d='M23 12 H33 M24.5 7.5 L31.5 16.5 M24.5 16.5 L31.5 7.5 "
    "M35 12 H45 M36.5 7.5 L43.5 16.5 M36.5 16.5 L43.5 7.5 "
    "M47 12 H57 M48.5 7.5 L55.5 16.5 M48.5 16.5 L55.5 7.5' "
    "stroke='#28385c' stroke-width='2.5' stroke-linecap='round'/>"
    "<path d='M28 36 H61 V42 H57 V50 H52 V42 H48 V48 H43 V42 H28 Z' fill='#e2ac2a' "
    "stroke='#966a10' stroke-width='1.5'/>"
    "<circle cx='17' cy='39' r='13' fill='#e2ac2a' stroke='#966a10' stroke-width='1.5'/>"
    "<circle cx='13' cy='39' r='4.5' fill='#fcfcf8' stroke='#966a10' stroke-width='1.5'/>");

// A sheet, an arrow pointing right beneath it, and a padlock at the lower right.
const char* const kProgressSvg = SEALBATCH_SVG(SEALBATCH_SHEET(
    6, 4) "<path d='M10 56 H34 M28 50 L34 56 L28 62' fill='none' stroke='#2e6cba' stroke-width='4' "
          "stroke-linecap='round' stroke-linejoin='round'/>" SEALBATCH_PADLOCK(38, 34));

// The help window's icons, on a 24 x 24 grid: blue shapes with a dark edge, which read on light
// and dark toolbars alike.
#define SEALBATCH_ICON(body)                                                                   \
    "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>" body \
    "</svg>"
// One left-pointing arrow, turned about the grid's centre (12, 12). SVG turns clockwise on a
// y-down grid, so 90 makes it point up, 180 right and 270 down.
#define SEALBATCH_ARROW(rotation)                                                      \
    SEALBATCH_ICON("<path transform='rotate(" #rotation                                \
                   " 12 12)' d='M3 12 L11 4 V8.5 H21 V15.5 H11 V20 Z' fill='#3b7dd8' " \
                   "stroke='#1d3f73' stroke-width='1.2' stroke-linejoin='round'/>")

// Maps wx art ids to SVG. HelpWindowIcon searches it in order, so the first entry with an id wins,
// and ids not listed get an empty bundle.
const struct {
    const char* artId;
    const char* svg;
} kHelpWindowIcons[] = {
    {wxART_HELP_SIDE_PANEL,
     SEALBATCH_ICON("<rect x='2' y='3' width='20' height='18' rx='2' fill='#fcfcf8' "
                    "stroke='#1d3f73' stroke-width='1.5'/>"
                    "<rect x='2.75' y='3.75' width='7' height='16.5' fill='#3b7dd8'/>"
                    "<path d='M9.75 3.75 V20.25' stroke='#1d3f73' stroke-width='1.5'/>"
                    "<path d='M4.5 8 H8 M4.5 11.5 H8 M4.5 15 H8' stroke='#fcfcf8' "
                    "stroke-width='1.5'/>")},
    {wxART_GO_BACK, SEALBATCH_ARROW(0)},
    {wxART_GO_FORWARD, SEALBATCH_ARROW(180)},
    {wxART_GO_UP, SEALBATCH_ARROW(90)},
    {wxART_GO_DOWN, SEALBATCH_ARROW(270)},
    // Up to the chapter: an arrow that rises from the page and bends back to the left.
    {wxART_GO_TO_PARENT,
     SEALBATCH_ICON("<path d='M20 21 V11 A3 3 0 0 0 17 8 H10' fill='none' stroke='#1d3f73' "
                    "stroke-width='5' stroke-linecap='round'/>"
                    "<path d='M20 21 V11 A3 3 0 0 0 17 8 H10' fill='none' stroke='#3b7dd8' "
                    "stroke-width='2.6' stroke-linecap='round'/>"
                    "<path d='M2.5 8 L10 2 V14 Z' fill='#3b7dd8' stroke='#1d3f73' "
                    "stroke-width='1.2' stroke-linejoin='round'/>")},
    {wxART_PRINT,
     SEALBATCH_ICON("<rect x='6' y='2' width='12' height='7' fill='#fcfcf8' stroke='#1d3f73' "
                    "stroke-width='1.2'/>"
                    "<rect x='2' y='8' width='20' height='10' rx='2' fill='#78808c' "
                    "stroke='#1d3f73' stroke-width='1.2'/>"
                    "<rect x='6' y='14' width='12' height='8' fill='#fcfcf8' stroke='#1d3f73' "
                    "stroke-width='1.2'/>"
                    "<path d='M8 17 H16 M8 19.5 H14' stroke='#78808c' stroke-width='1'/>"
                    "<circle cx='18.5' cy='11' r='1' fill='#e2ac2a'/>")},
    // The viewer's settings (fonts and sizes): three sliders.
    {wxART_HELP_SETTINGS,
     SEALBATCH_ICON("<path d='M3 6 H21 M3 12 H21 M3 18 H21' stroke='#78808c' stroke-width='2' "
                    "stroke-linecap='round'/>"
                    "<rect x='13' y='3' width='4' height='6' rx='1' fill='#3b7dd8' "
                    "stroke='#1d3f73' stroke-width='1.2'/>"
                    "<rect x='6' y='9' width='4' height='6' rx='1' fill='#3b7dd8' "
                    "stroke='#1d3f73' stroke-width='1.2'/>"
                    "<rect x='15' y='15' width='4' height='6' rx='1' fill='#3b7dd8' "
                    "stroke='#1d3f73' stroke-width='1.2'/>")},
    {wxART_FILE_OPEN,
     SEALBATCH_ICON("<path d='M2 5 H9 L11 7 H20 V19 H2 Z' fill='#e2ac2a' stroke='#966a10' "
                    "stroke-width='1.2' stroke-linejoin='round'/>"
                    "<path d='M2 19 L5 10 H23 L20 19 Z' fill='#f3cd6a' stroke='#966a10' "
                    "stroke-width='1.2' stroke-linejoin='round'/>")},
    {wxART_ADD_BOOKMARK,
     SEALBATCH_ICON("<path d='M9 3 H15 V9 H21 V15 H15 V21 H9 V15 H3 V9 H9 Z' fill='#3b7dd8' "
                    "stroke='#1d3f73' stroke-width='1.2' stroke-linejoin='round'/>")},
    {wxART_DEL_BOOKMARK,
     SEALBATCH_ICON("<rect x='3' y='9' width='18' height='6' fill='#3b7dd8' stroke='#1d3f73' "
                    "stroke-width='1.2'/>")},
    {wxART_HELP_BOOK, SEALBATCH_ICON("<path d='M4 3 H19 V21 H6 A2 2 0 0 1 4 19 Z' fill='#2e6cba' "
                                     "stroke='#1d3f73' stroke-width='1.2' stroke-linejoin='round'/>"
                                     "<path d='M6 17 H19 V21 H6 A2 2 0 0 1 6 17 Z' fill='#fcfcf8' "
                                     "stroke='#1d3f73' stroke-width='1.2'/>"
                                     "<path d='M8 7 H16' stroke='#e2ac2a' stroke-width='2'/>")},
    {wxART_HELP_FOLDER,
     SEALBATCH_ICON("<path d='M2 5 H9 L11 7 H22 V20 H2 Z' fill='#e2ac2a' stroke='#966a10' "
                    "stroke-width='1.2' stroke-linejoin='round'/>"
                    "<path d='M2 9 H22' stroke='#966a10' stroke-width='1.2'/>")},
    {wxART_HELP_PAGE,
     SEALBATCH_ICON("<path d='M5 2 H14 L19 7 V22 H5 Z' fill='#fcfcf8' stroke='#1d3f73' "
                    "stroke-width='1.2' stroke-linejoin='round'/>"
                    "<path d='M14 2 V7 H19' fill='none' stroke='#1d3f73' stroke-width='1.2'/>"
                    "<path d='M8 11 H16 M8 14 H16 M8 17 H13' stroke='#78808c' "
                    "stroke-width='1.2'/>")},
};

#undef SEALBATCH_ARROW
#undef SEALBATCH_ICON
#undef SEALBATCH_PADLOCK
#undef SEALBATCH_SHEET
#undef SEALBATCH_SVG

// A padlock whose body fills the box (x, y, w, h); the shackle rises above it by h / 2.
void Padlock(wxGraphicsContext& gc, double x, double y, double w, double h) {
    // The shackle's stroke is a seventh of the body's width, but at least 1: w = 30 gives a pen 4
    // wide.
    gc.SetPen(wxPen(kSteel, std::max(1, static_cast<int>(w / 7))));
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
    wxGraphicsPath shackle = gc.CreatePath();
    // Each leg rises 0.2 h above the body's top edge. The half circle has radius 0.28 w around 0.5
    // w, so it runs from 0.22 w to 0.78 w and meets both legs exactly.
    shackle.MoveToPoint(x + w * 0.22, y);
    shackle.AddLineToPoint(x + w * 0.22, y - h * 0.2);
    shackle.AddArc(x + w * 0.5, y - h * 0.2, w * 0.28, M_PI, 0, true);
    shackle.AddLineToPoint(x + w * 0.78, y);
    gc.StrokePath(shackle);
    gc.SetPen(wxPen(kGoldDark, 1));
    gc.SetBrush(wxBrush(kGold));
    // The body is drawn after the shackle so that it covers the ends of the legs.
    gc.DrawRoundedRectangle(x, y, w, h, w / 8);
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(kInk));
    // The keyhole's circle is 0.2 w across, starting at 0.4 w, so it is centred. Its slot, 0.08 w
    // wide starting at 0.46 w, is centred too.
    gc.DrawEllipse(x + w * 0.4, y + h * 0.25, w * 0.2, w * 0.2);
    gc.DrawRectangle(x + w * 0.46, y + h * 0.4, w * 0.08, h * 0.35);
}

// A sheet of paper with a folded corner and a few lines of text.
void Sheet(wxGraphicsContext& gc, double x, double y, double w, double h) {
    // The fold is 30% of the width: w = 42 gives a corner 12.6 square. It is cut from both the top
    // edge and the right edge.
    const double fold = w * 0.3;
    wxGraphicsPath page = gc.CreatePath();
    page.MoveToPoint(x, y);
    page.AddLineToPoint(x + w - fold, y);
    page.AddLineToPoint(x + w, y + fold);
    page.AddLineToPoint(x + w, y + h);
    page.AddLineToPoint(x, y + h);
    page.CloseSubpath();
    gc.SetPen(wxPen(kInk, 1));
    gc.SetBrush(wxBrush(kPaper));
    gc.DrawPath(page);
    gc.StrokeLine(x + w - fold, y, x + w - fold, y + fold);
    gc.StrokeLine(x + w - fold, y + fold, x + w, y + fold);
    gc.SetPen(wxPen(kSteel, 1));
    // Lines start at 0.35 h and repeat every 0.15 h while they stay above 0.9 h. That gives four
    // lines, at 0.35, 0.5, 0.65 and 0.8 of the height.
    for (double line = y + h * 0.35; line < y + h * 0.9; line += h * 0.15) {
        gc.StrokeLine(x + w * 0.15, line, x + w * 0.85, line);
    }
}

// A bitmap bundle whose bitmaps are painted by Draw at whatever size wx asks for, instead of
// scaled from one image.
class DrawnBundleImpl : public wxBitmapBundleImpl {
  public:
    DrawnBundleImpl(int id, const wxSize& size, const wxColour& background)
        : id_(id), size_(size), background_(background) {}

    wxSize GetDefaultSize() const override { return size_; }
    // Scales the default size and rounds it: 300 x 80 at scale 1.5 gives 450 x 120.
    wxSize GetPreferredBitmapSizeAtScale(double scale) const override {
        return wxSize(wxRound(size_.x * scale), wxRound(size_.y * scale));
    }
    // Only the last size is kept. Asking for the same size again returns the cached bitmap, while
    // alternating between two sizes repaints every time.
    wxBitmap GetBitmap(const wxSize& size) override {
        if (!drawn_.IsOk() || drawn_.GetSize() != size) {
            drawn_ = Draw(id_, size, background_);
        }
        return drawn_;
    }

  private:
    int id_;
    wxSize size_;
    wxColour background_;
    wxBitmap drawn_;  // the last size asked for
};

// Everything is laid out in multiples of the height h, so the picture keeps its proportions at any
// size. The text starts at 1.15 h, to the right of the sheets.
void AboutBanner(wxGraphicsContext& gc, const wxSize& size) {
    const double w = size.x;
    const double h = size.y;
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(gc.CreateLinearGradientBrush(0, 0, w, h, wxColour(28, 46, 84), kShield));
    gc.DrawRectangle(0, 0, w, h);
    // A fan of three sheets, each sealed.
    for (int i = 0; i < 3; ++i) {
        // Each sheet sits 0.16 h further right and 0.05 h lower. With h = 100 they start at x =
        // 18, 34 and 50 and y = 14, 19 and 24, each 42 wide and 58 high. The last one ends at (92,
        // 82).
        Sheet(gc, h * 0.18 + i * h * 0.16, h * 0.14 + i * h * 0.05, h * 0.42, h * 0.58);
    }
    // The padlock overlaps the lower right of the fan: with h = 100 its body is 30 x 28 at (62,
    // 58).
    Padlock(gc, h * 0.62, h * 0.58, h * 0.3, h * 0.28);
    const double left = h * 1.15;
    // The width left for text, after the left offset and a margin of 0.12 h. With w = 400 and h =
    // 100 it is 400 - 115 - 12 = 273. A narrow banner can make it negative, and then fitted stops
    // only at 5 points.
    const double room = w - left - h * 0.12;
    // The largest font (up to a share of the height) whose text fits the room beside the sheets.
    const auto fitted = [&](const wxString& text, double largest, bool bold, const wxColour& colour,
                            wxDouble& height) {
        // Steps down by half a point until the text fits or the size reaches 5 points. It leaves
        // the last font set on gc and the last measured height in `height`, so the DrawText that
        // follows uses exactly the size that was measured.
        for (double points = largest;; points -= 0.5) {
            wxFontInfo info(std::max(5.0, points));
            info.Family(wxFONTFAMILY_SWISS).Bold(bold);
            gc.SetFont(wxFont(info), colour);
            wxDouble width = 0;
            gc.GetTextExtent(text, &width, &height);
            if (width <= room || points <= 5.0) {
                return;
            }
        }
    };
    wxDouble titleHeight = 0;
    wxDouble subtitleHeight = 0;
    fitted("Sealbatch", h * 0.3, true, *wxWHITE, titleHeight);
    // Centres the title together with a subtitle allowance of 0.55 title height. With h = 100 and
    // a title 30 high, top = (100 - 46.5) / 2 = 26.75.
    const double top = (h - titleHeight * 1.55) / 2;
    // This must directly follow the matching fitted call, because the font is taken from whatever
    // fitted left on gc.
    gc.DrawText("Sealbatch", left, top);
    const wxString subtitle = _("PDF batches, sealed");
    fitted(subtitle, h * 0.13, false, wxColour(220, 230, 245), subtitleHeight);
    // The subtitle goes directly under the title, at top plus the title's height.
    gc.DrawText(subtitle, left, top + titleHeight);
}

}  // namespace

// Square SVG icons for the four page ids, at `side` as the default size. Any other id,
// kAboutBanner included, gives an empty bundle; the banner is made by Draw or DrawnBundle instead.
wxBitmapBundle Bundle(int id, int side) {
    const char* svg = nullptr;
    switch (id) {
        case kGeneralIcon:
            svg = kGeneralSvg;
            break;
        case kSecurityIcon:
            svg = kSecuritySvg;
            break;
        case kPasswordsIcon:
            svg = kPasswordsSvg;
            break;
        case kProgressIcon:
            svg = kProgressSvg;
            break;
        default:
            return wxBitmapBundle();
    }
    return wxBitmapBundle::FromSVG(svg, wxSize(side, side));
}

// Compares the wxString against each table entry's C string. An id not in the table returns an
// empty bundle.
wxBitmapBundle HelpWindowIcon(const wxString& artId, const wxSize& size) {
    for (const auto& icon : kHelpWindowIcons) {
        if (artId == icon.artId) {
            return wxBitmapBundle::FromSVG(icon.svg, size);
        }
    }
    return wxBitmapBundle();
}

wxBitmap Draw(int id, const wxSize& size, const wxColour& background) {
    // At least 1 x 1, so a zero or negative size still gives a usable bitmap. It has 24 bits with
    // no alpha channel, so the background fill is what shows behind the picture.
    wxBitmap bitmap(std::max(1, size.x), std::max(1, size.y), 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    // The graphics context can be null. Then, as for every id other than kAboutBanner, the result
    // is the background colour alone.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (gc) {
        gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        if (id == kAboutBanner) {
            AboutBanner(*gc, size);
        }
    }
    // The context is destroyed while the bitmap is still selected into the DC, so its drawing
    // reaches the bitmap before the DC lets it go.
    gc.reset();
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// Each call makes a new impl, handed to the bundle, with its own cache and nothing drawn yet; the
// first GetBitmap paints it.
wxBitmapBundle DrawnBundle(int id, const wxSize& size, const wxColour& background) {
    return wxBitmapBundle::FromImpl(new DrawnBundleImpl(id, size, background));
}

}  // namespace artwork
