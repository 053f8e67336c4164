#include "ui/Artwork.h"

#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/graphics.h>

#include <algorithm>
#include <memory>

namespace artwork {
namespace {

const wxColour kInk(40, 56, 92);
const wxColour kGold(226, 172, 42);
const wxColour kGoldDark(150, 106, 16);
const wxColour kSteel(120, 128, 140);
const wxColour kPaper(252, 252, 248);
const wxColour kShield(46, 108, 186);

// A padlock whose body fills the box (x, y, w, h); the shackle rises above it by h / 2.
void Padlock(wxGraphicsContext& gc, double x, double y, double w, double h) {
    gc.SetPen(wxPen(kSteel, std::max(1, static_cast<int>(w / 7))));
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
    wxGraphicsPath shackle = gc.CreatePath();
    shackle.MoveToPoint(x + w * 0.22, y);
    shackle.AddLineToPoint(x + w * 0.22, y - h * 0.2);
    shackle.AddArc(x + w * 0.5, y - h * 0.2, w * 0.28, M_PI, 0, true);
    shackle.AddLineToPoint(x + w * 0.78, y);
    gc.StrokePath(shackle);
    gc.SetPen(wxPen(kGoldDark, 1));
    gc.SetBrush(wxBrush(kGold));
    gc.DrawRoundedRectangle(x, y, w, h, w / 8);
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(kInk));
    gc.DrawEllipse(x + w * 0.4, y + h * 0.25, w * 0.2, w * 0.2);
    gc.DrawRectangle(x + w * 0.46, y + h * 0.4, w * 0.08, h * 0.35);
}

// A sheet of paper with a folded corner and a few lines of text.
void Sheet(wxGraphicsContext& gc, double x, double y, double w, double h) {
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
    for (double line = y + h * 0.35; line < y + h * 0.9; line += h * 0.15) {
        gc.StrokeLine(x + w * 0.15, line, x + w * 0.85, line);
    }
}

void GeneralIcon(wxGraphicsContext& gc, double s) {
    Sheet(gc, s * 0.14, s * 0.12, s * 0.5, s * 0.62);
    Sheet(gc, s * 0.24, s * 0.2, s * 0.5, s * 0.62);
    Padlock(gc, s * 0.58, s * 0.62, s * 0.34, s * 0.3);
}

void SecurityIcon(wxGraphicsContext& gc, double s) {
    wxGraphicsPath shield = gc.CreatePath();
    shield.MoveToPoint(s * 0.5, s * 0.06);
    shield.AddLineToPoint(s * 0.88, s * 0.2);
    shield.AddCurveToPoint(s * 0.88, s * 0.62, s * 0.7, s * 0.82, s * 0.5, s * 0.95);
    shield.AddCurveToPoint(s * 0.3, s * 0.82, s * 0.12, s * 0.62, s * 0.12, s * 0.2);
    shield.CloseSubpath();
    gc.SetPen(wxPen(kInk, 1));
    gc.SetBrush(wxBrush(kShield));
    gc.DrawPath(shield);
    gc.SetPen(wxPen(*wxWHITE, std::max(2, static_cast<int>(s / 10))));
    wxGraphicsPath tick = gc.CreatePath();
    tick.MoveToPoint(s * 0.32, s * 0.5);
    tick.AddLineToPoint(s * 0.46, s * 0.64);
    tick.AddLineToPoint(s * 0.7, s * 0.34);
    gc.StrokePath(tick);
}

void PasswordsIcon(wxGraphicsContext& gc, double s) {
    gc.SetPen(wxPen(kGoldDark, 1));
    gc.SetBrush(wxBrush(kGold));
    gc.DrawEllipse(s * 0.06, s * 0.3, s * 0.4, s * 0.4);
    gc.DrawRectangle(s * 0.42, s * 0.45, s * 0.52, s * 0.1);
    gc.DrawRectangle(s * 0.74, s * 0.55, s * 0.08, s * 0.14);
    gc.DrawRectangle(s * 0.86, s * 0.55, s * 0.08, s * 0.2);
    gc.SetBrush(wxBrush(kPaper));
    gc.DrawEllipse(s * 0.16, s * 0.43, s * 0.14, s * 0.14);
    // Three asterisks of a hidden password above the key.
    gc.SetPen(wxPen(kInk, std::max(1, static_cast<int>(s / 16))));
    for (int star = 0; star < 3; ++star) {
        const double cx = s * (0.5 + 0.16 * star);
        const double cy = s * 0.2;
        const double r = s * 0.06;
        gc.StrokeLine(cx - r, cy, cx + r, cy);
        gc.StrokeLine(cx - r * 0.6, cy - r * 0.8, cx + r * 0.6, cy + r * 0.8);
        gc.StrokeLine(cx - r * 0.6, cy + r * 0.8, cx + r * 0.6, cy - r * 0.8);
    }
}

void ProgressIcon(wxGraphicsContext& gc, double s) {
    Sheet(gc, s * 0.1, s * 0.08, s * 0.55, s * 0.7);
    gc.SetPen(wxPen(kShield, std::max(2, static_cast<int>(s / 12))));
    wxGraphicsPath arrow = gc.CreatePath();
    arrow.MoveToPoint(s * 0.2, s * 0.9);
    arrow.AddLineToPoint(s * 0.5, s * 0.9);
    arrow.AddLineToPoint(s * 0.42, s * 0.82);
    gc.StrokePath(arrow);
    Padlock(gc, s * 0.6, s * 0.6, s * 0.34, s * 0.3);
}

void AboutBanner(wxGraphicsContext& gc, const wxSize& size) {
    const double w = size.x;
    const double h = size.y;
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(gc.CreateLinearGradientBrush(0, 0, w, h, wxColour(28, 46, 84), kShield));
    gc.DrawRectangle(0, 0, w, h);
    // A fan of three sheets, each sealed.
    for (int i = 0; i < 3; ++i) {
        Sheet(gc, h * 0.18 + i * h * 0.16, h * 0.14 + i * h * 0.05, h * 0.42, h * 0.58);
    }
    Padlock(gc, h * 0.62, h * 0.58, h * 0.3, h * 0.28);
    const double left = h * 1.15;
    const double room = w - left - h * 0.12;
    // The largest font (up to a share of the height) whose text fits the room beside the sheets.
    const auto fitted = [&](const char* text, double largest, bool bold, const wxColour& colour,
                            wxDouble& height) {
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
    const double top = (h - titleHeight * 1.55) / 2;
    gc.DrawText("Sealbatch", left, top);
    fitted("PDF batches, sealed", h * 0.13, false, wxColour(220, 230, 245), subtitleHeight);
    gc.DrawText("PDF batches, sealed", left, top + titleHeight);
}

}  // namespace

wxBitmap Draw(int id, const wxSize& size, const wxColour& background) {
    wxBitmap bitmap(std::max(1, size.x), std::max(1, size.y), 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
    if (gc) {
        gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
        const double s = std::min(size.x, size.y);
        switch (id) {
            case kGeneralIcon:
                GeneralIcon(*gc, s);
                break;
            case kSecurityIcon:
                SecurityIcon(*gc, s);
                break;
            case kPasswordsIcon:
                PasswordsIcon(*gc, s);
                break;
            case kProgressIcon:
                ProgressIcon(*gc, s);
                break;
            case kAboutBanner:
                AboutBanner(*gc, size);
                break;
            default:
                break;
        }
    }
    gc.reset();
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

}  // namespace artwork
