#include "WindowFonts.h"

#include "AppLook.h"
#include "TForm1Ui.h"

#include <QFont>
#include <QPalette>
#include <QWidget>

#include <initializer_list>

namespace pemvaro::app {

namespace {

// The window's faces by their classic names, each asked for by the face that
// draws it here (interfaceFamily()): on Linux all three are the one CJK face.
enum class Face { Song, Kai, SansSerif };

struct TextLook {
    QWidget* widget;
    Face face;
    int pixelSize;
    enum { Plain, Hint, Link } kind = Plain;
};

QString family(Face face)
{
    switch (face) {
    case Face::Song:
        return interfaceFamily(QStringLiteral("宋体"));
    case Face::Kai:
        return interfaceFamily(QStringLiteral("楷体_GB2312"));
    case Face::SansSerif:
        break;
    }
    return interfaceFamily(QStringLiteral("MS Sans Serif"));
}

// Set as a font of the widget's own, each inherits the rest (drawing
// without shaping) from the window font, and passes itself on to the
// widget's children that have none of their own.
void apply(std::initializer_list<TextLook> looks)
{
    for (const TextLook& look : looks) {
        QFont font(family(look.face));
        font.setPixelSize(look.pixelSize);
        font.setUnderline(look.kind == TextLook::Link);
        look.widget->setFont(font);
        if (look.kind == TextLook::Plain) continue;
        QPalette palette = look.widget->palette();
        palette.setColor(
            QPalette::WindowText, look.kind == TextLook::Link ? QColor(0x00, 0x00, 0xff) : QColor(0xff, 0x00, 0x00));
        look.widget->setPalette(palette);
    }
}

} // namespace

void applyTextLook(Ui::TForm1Frame& ui)
{
    apply({
        {ui.PageControl1->tabBar(), Face::Song, 12},
        {ui.lblweb, Face::Song, 12, TextLook::Link},
        {ui.lblly, Face::Song, 12, TextLook::Link},
        {ui.lbluserinfo, Face::Song, 12},
        {ui.lbljf, Face::Song, 12},
        {ui.lbljfhl, Face::Song, 12, TextLook::Link},
        {ui.lbllogin, Face::Song, 12, TextLook::Link},
        {ui.lblexit, Face::Song, 12, TextLook::Link},
        {ui.lblreg, Face::Song, 12, TextLook::Link},
    });
}

void applyTextLook(Ui::TabSheet1Form& ui)
{
    apply({
        {ui.GroupBox2, Face::SansSerif, 16},
        {ui.Label1, Face::Kai, 19},
        {ui.bburl, Face::SansSerif, 16},
        {ui.Button1, Face::Kai, 16},
        {ui.GroupBox1, Face::SansSerif, 16},
        {ui.Label3, Face::Song, 12},
        {ui.Label4, Face::Song, 12},
        {ui.Label5, Face::Song, 12},
        {ui.Label6, Face::Song, 12},
        {ui.lblname, Face::Song, 12},
        {ui.lblprice, Face::Song, 12},
        {ui.lblf, Face::Song, 12},
        {ui.lbls, Face::Song, 12},
        {ui.Button3, Face::Kai, 16},
    });
}

void applyTextLook(Ui::TabSheet2Form& ui)
{
    // The whole page in Song, its two hints in red.
    apply({
        {ui.Label11->parentWidget(), Face::Song, 12},
        {ui.Label11, Face::Song, 12, TextLook::Hint},
        {ui.Label7, Face::Song, 12, TextLook::Hint},
    });
}

void applyTextLook(Ui::TabSheet3Form& ui)
{
    apply({
        {ui.GroupBox4, Face::SansSerif, 16},
        {ui.ListView2, Face::SansSerif, 11},
        {ui.Panel2, Face::Song, 12},
        {ui.btnrefresh2, Face::Song, 12},
        {ui.GroupBox3, Face::SansSerif, 16},
        {ui.Label2, Face::Kai, 19},
        {ui.Edit2, Face::SansSerif, 16},
        {ui.Button2, Face::Kai, 16},
        {ui.Button4, Face::Kai, 16},
    });
}

void applyTextLook(Ui::TabSheet4Form& ui)
{
    apply({
        {ui.Label12, Face::Song, 12, TextLook::Hint},
        {ui.Label14, Face::Song, 12, TextLook::Hint},
        {ui.Label13, Face::Kai, 19},
        {ui.bbsearch, Face::SansSerif, 16},
        {ui.Button5, Face::Kai, 16},
        {ui.Button6, Face::Kai, 16},
    });
}

void applyTextLook(Ui::TabSheet5Form& ui)
{
    apply({{ui.TabControl1, Face::Song, 12}});
}

} // namespace pemvaro::app
