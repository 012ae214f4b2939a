#pragma once

// The main window's controls. The frame (banner, page control, account
// strip) and the first page are built with the window; every other page is
// built from its own form the first time it is shown or any code reaches one
// of its controls, so start-up pays only for what the first paint shows.

#include "ui_TForm1.h"
#include "ui_TabSheet1.h"
#include "ui_TabSheet2.h"
#include "ui_TabSheet3.h"
#include "ui_TabSheet4.h"
#include "ui_TabSheet5.h"

#include <functional>
#include <memory>

namespace pemvaro::app {

// One page of the page control, built on demand into its (empty) tab page.
template <class PageUi> class LazyPage {
public:
    LazyPage() = default;
    LazyPage(const LazyPage&) = delete;
    LazyPage& operator=(const LazyPage&) = delete;

    // `page` is the tab page the form fills; `onBuilt` finishes the page
    // (models, wiring) right after its controls exist.
    void attach(QWidget* page, std::function<void(PageUi&)> onBuilt)
    {
        page_ = page;
        onBuilt_ = std::move(onBuilt);
    }
    bool isBuilt() const { return ui_ != nullptr; }
    PageUi& get()
    {
        if (!ui_) build();
        return *ui_;
    }

private:
    void build()
    {
        // Children made inside a page that already shows are not shown by
        // themselves: hidden while it is filled, the page shows them all as
        // a page built with the window would.
        const bool showing = page_->isVisible();
        // A page control that moved the focus onto this page found it empty
        // and gave the focus to the page itself.
        const QWidget* focus = page_->window()->focusWidget();
        const bool hadFocus = showing && focus && (focus == page_ || page_->isAncestorOf(focus));
        if (showing) page_->hide();
        ui_ = std::make_unique<PageUi>();
        ui_->setupUi(page_);
        if (onBuilt_) onBuilt_(*ui_);
        if (showing) page_->show();
        if (hadFocus) focusFirstControl();
        // Reached by code in a window that already shows: measured and drawn
        // as if it had been built with the window.
        // The page itself was polished with the window: its new children
        // are polished one by one.
        if (page_->window()->testAttribute(Qt::WA_WState_Polished)) {
            for (QWidget* child : page_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->ensurePolished();
        }
    }

    // The focus goes where the page control puts it on a page it shows: the
    // first control that takes the focus by tab.
    void focusFirstControl()
    {
        for (QWidget* w = page_->nextInFocusChain(); w != page_; w = w->nextInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isVisibleTo(page_) &&
                w->isEnabled() && page_->isAncestorOf(w)) {
                w->setFocus();
                return;
            }
        }
        page_->setFocus();
    }

    QWidget* page_ = nullptr;
    std::unique_ptr<PageUi> ui_;
    std::function<void(PageUi&)> onBuilt_;
};

// A control of a page built on demand: reaching it builds its page.
template <class W, class PageUi> class PageWidget {
public:
    PageWidget(LazyPage<PageUi>& page, W* PageUi::*member)
        : page_(&page)
        , member_(member)
    {}
    PageWidget(const PageWidget&) = delete;
    PageWidget& operator=(const PageWidget&) = delete;

    W* get() const { return page_->get().*member_; }
    W* operator->() const { return get(); }
    operator W*() const { return get(); }

private:
    LazyPage<PageUi>* page_;
    W* PageUi::*member_;
};

} // namespace pemvaro::app

namespace Ui {

// The frame and the first page are plain members; the controls of pages 1
// to 4 are reached through their pages.
struct TForm1 : TForm1Frame, TabSheet1Form {
    template <class W, class PageUi> using PageWidget = pemvaro::app::PageWidget<W, PageUi>;

    // Builds the frame and the first page.
    void setupUi(QWidget* form)
    {
        TForm1Frame::setupUi(form);
        TabSheet1Form::setupUi(TabSheet1);
    }

    pemvaro::app::LazyPage<Ui::TabSheet2Form> sheet2;
    pemvaro::app::LazyPage<Ui::TabSheet3Form> sheet3;
    pemvaro::app::LazyPage<Ui::TabSheet4Form> sheet4;
    pemvaro::app::LazyPage<Ui::TabSheet5Form> sheet5;

    // Builds page `index` of the page control if it is not built yet.
    void buildPage(int index)
    {
        switch (index) {
        case 1:
            sheet2.get();
            break;
        case 2:
            sheet3.get();
            break;
        case 3:
            sheet4.get();
            break;
        case 4:
            sheet5.get();
            break;
        default:
            break;
        }
    }
    bool isPageBuilt(int index) const
    {
        switch (index) {
        case 1:
            return sheet2.isBuilt();
        case 2:
            return sheet3.isBuilt();
        case 3:
            return sheet4.isBuilt();
        case 4:
            return sheet5.isBuilt();
        default:
            return index == 0;
        }
    }

    // TabSheet2: purchase records.
    PageWidget<QLabel, Ui::TabSheet2Form> Label11{sheet2, &Ui::TabSheet2Form::Label11};
    PageWidget<QLabel, Ui::TabSheet2Form> Label7{sheet2, &Ui::TabSheet2Form::Label7};
    PageWidget<pemvaro::app::ReportListView, Ui::TabSheet2Form> ListView1{sheet2, &Ui::TabSheet2Form::ListView1};
    PageWidget<pemvaro::app::ReportListView, Ui::TabSheet2Form> ListView3{sheet2, &Ui::TabSheet2Form::ListView3};
    PageWidget<QLabel, Ui::TabSheet2Form> Panel1{sheet2, &Ui::TabSheet2Form::Panel1};
    PageWidget<pemvaro::app::WrappingLabel, Ui::TabSheet2Form> lblpageinfo{sheet2, &Ui::TabSheet2Form::lblpageinfo};
    PageWidget<QPushButton, Ui::TabSheet2Form> btnprev{sheet2, &Ui::TabSheet2Form::btnprev};
    PageWidget<QPushButton, Ui::TabSheet2Form> btnnext{sheet2, &Ui::TabSheet2Form::btnnext};
    PageWidget<QPushButton, Ui::TabSheet2Form> btnrefresh{sheet2, &Ui::TabSheet2Form::btnrefresh};
    PageWidget<QPushButton, Ui::TabSheet2Form> btnseemall{sheet2, &Ui::TabSheet2Form::btnseemall};

    // TabSheet3: payouts.
    PageWidget<QGroupBox, Ui::TabSheet3Form> GroupBox4{sheet3, &Ui::TabSheet3Form::GroupBox4};
    PageWidget<pemvaro::app::ReportListView, Ui::TabSheet3Form> ListView2{sheet3, &Ui::TabSheet3Form::ListView2};
    PageWidget<QLabel, Ui::TabSheet3Form> Panel2{sheet3, &Ui::TabSheet3Form::Panel2};
    PageWidget<QPushButton, Ui::TabSheet3Form> btnrefresh2{sheet3, &Ui::TabSheet3Form::btnrefresh2};
    PageWidget<QGroupBox, Ui::TabSheet3Form> GroupBox3{sheet3, &Ui::TabSheet3Form::GroupBox3};
    PageWidget<QLabel, Ui::TabSheet3Form> Label2{sheet3, &Ui::TabSheet3Form::Label2};
    PageWidget<QLineEdit, Ui::TabSheet3Form> Edit2{sheet3, &Ui::TabSheet3Form::Edit2};
    PageWidget<QPushButton, Ui::TabSheet3Form> Button2{sheet3, &Ui::TabSheet3Form::Button2};
    PageWidget<QPushButton, Ui::TabSheet3Form> Button4{sheet3, &Ui::TabSheet3Form::Button4};

    // TabSheet4: search.
    PageWidget<QLabel, Ui::TabSheet4Form> Label12{sheet4, &Ui::TabSheet4Form::Label12};
    PageWidget<QLabel, Ui::TabSheet4Form> Label14{sheet4, &Ui::TabSheet4Form::Label14};
    PageWidget<QLabel, Ui::TabSheet4Form> Label13{sheet4, &Ui::TabSheet4Form::Label13};
    PageWidget<QLineEdit, Ui::TabSheet4Form> bbsearch{sheet4, &Ui::TabSheet4Form::bbsearch};
    PageWidget<QPushButton, Ui::TabSheet4Form> Button5{sheet4, &Ui::TabSheet4Form::Button5};
    PageWidget<QPushButton, Ui::TabSheet4Form> Button6{sheet4, &Ui::TabSheet4Form::Button6};

    // TabSheet5: mall directory.
    PageWidget<pemvaro::shopping::CategoryTabs, Ui::TabSheet5Form> TabControl1{sheet5, &Ui::TabSheet5Form::TabControl1};
};

} // namespace Ui
