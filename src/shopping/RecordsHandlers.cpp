// Purchase records: handlers of TabSheet2.
#include "app/ReportListView.h"
#include "app/StandardMessages.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "app/TextTableModel.h"
#include "service/Addresses.h"
#include "service/RequestChannel.h"
#include "shopping/FillPace.h"
#include "shopping/ListAnswer.h"
#include "shopping/ShoppingState.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using pemvaro::shopping::ListKind;

const QString kShowMallCaption = QStringLiteral("查看商城宝贝");
const QString kShowMarketplaceCaption = QStringLiteral("查看淘宝宝贝");

// The caption of btnseemall is the one record of which list is shown.
bool marketplaceShown(const TForm1& form)
{
    return form.ui->btnseemall->text() == kShowMallCaption;
}

// The fields and the model that one load works on.
struct ListFields {
    pemvaro::TextTableModel* model;
    pemvaro::app::ReportListView* view;
    int& page;
    int& pages;
    int& total;
    std::uint64_t& generation;
};

ListFields fieldsOf(TForm1& form, ListKind kind)
{
    pemvaro::shopping::ShoppingState& state = *form.shoppingState;
    if (kind == ListKind::Marketplace)
        return {form.buyListModel, form.ui->ListView1, form.taobaopage, form.taobaopages, form.taobaototal,
            state.buyLoadGeneration};
    return {form.mallListModel, form.ui->ListView3, form.mallpage, form.mallpages, form.malltotal,
        state.mallLoadGeneration};
}

void hideWaitPanelWhenIdle(TForm1& form)
{
    if (form.shoppingState->pendingListLoads == 0) form.ui->Panel1->hide();
}

// A page whose rows go into its list a batch at a time.
struct PageFill {
    ListKind kind;
    int page;
    std::uint64_t generation;
    // The answer; its rows are held by the list's model until shown.
    pemvaro::shopping::ListPage answer;
    pemvaro::shopping::FillPace pace;
};

// What follows the rows; a malformed answer reaches the standard error box.
void finishPage(TForm1& form, const PageFill& fill)
{
    ListFields list = fieldsOf(form, fill.kind);
    const pemvaro::shopping::ListPage& answer = fill.answer;
    if (!answer.recordsRead) throw pemvaro::Failure(answer.failure);
    form.recordsloaded = true;
    if (!answer.totalRead) throw pemvaro::Failure(answer.failure);

    list.total = answer.total;
    list.pages = pemvaro::shopping::pageCount(list.total);
    form.ui->lblpageinfo->setText(pemvaro::shopping::pageInfoText(list.total, fill.page, list.pages));
    const pemvaro::shopping::PagingButtons buttons = pemvaro::shopping::pagingButtons(fill.page, list.pages);
    form.ui->btnprev->setEnabled(buttons.prev);
    form.ui->btnnext->setEnabled(buttons.next);
}

// Shows the next batch of rows, as many as the pace allows in one turn;
// returns whether rows are left.
bool appendBatch(TForm1& form, PageFill& fill)
{
    pemvaro::TextTableModel* model = fieldsOf(form, fill.kind).model;
    const std::size_t rows = std::min(fill.pace.nextBatch(), model->heldRows());
    QElapsedTimer clock;
    clock.start();
    const bool left = model->showMoreRows(rows) > 0;
    fill.pace.measured(rows, std::chrono::nanoseconds(clock.nsecsElapsed()));
    return left;
}

// One later turn of a large page's fill; returns whether more turns are
// needed. The fill counts as a pending load, so the wait panel stays until the
// last row is in.
bool continueFill(TForm1& form, PageFill& fill)
{
    // A later load of this list has cleared the rows and shows its own page.
    const bool current = fill.generation == fieldsOf(form, fill.kind).generation;
    if (current && appendBatch(form, fill)) return true;
    --form.shoppingState->pendingListLoads;
    hideWaitPanelWhenIdle(form);
    if (current) pemvaro::guarded([&] { finishPage(form, fill); });
    return false;
}

// Shows one page of the list: a small page at once, a large one over several
// event-loop turns so that the window keeps painting while it fills.
void showPage(TForm1& form, std::shared_ptr<PageFill> fill)
{
    const ListFields list = fieldsOf(form, fill->kind);
    list.view->reserveRows(static_cast<int>(fill->answer.rows.size()));
    list.model->holdRows(std::move(fill->answer.rows));
    if (!appendBatch(form, *fill)) {
        finishPage(form, *fill);
        return;
    }
    ++form.shoppingState->pendingListLoads;
    // A batch per timeout of a zero timer rather than a call posted from each
    // batch to the next: posted calls may run two batches back to back, while
    // timers take turns, so the window's own timers and its painting come
    // between any two batches.
    auto* turns = new QTimer(&form);
    turns->setInterval(0);
    QObject::connect(turns, &QTimer::timeout, &form, [&form, fill, turns] {
        if (continueFill(form, *fill)) return;
        turns->stop();
        turns->deleteLater();
    });
    turns->start();
}

void loadList(TForm1& form, ListKind kind)
{
    ListFields list = fieldsOf(form, kind);
    const std::uint64_t generation = ++list.generation;
    ++form.shoppingState->pendingListLoads;
    form.ui->Panel1->show();
    form.ui->Panel1->raise();
    list.model->clear();

    const int page = list.page;
    const QByteArray address = kind == ListKind::Marketplace ? pemvaro::address::getlist(form.clientcode, page)
                                                             : pemvaro::address::getmalllist(form.clientcode, page);
    pemvaro::app::SendSteps steps;
    steps.settle = [&form, kind, generation] {
        --form.shoppingState->pendingListLoads;
        // A later load of this list has cleared the rows and will show its own page.
        return generation == fieldsOf(form, kind).generation;
    };
    // On every path, a malformed answer included: the rows before the fault
    // are shown and nothing more is coming, unless a large page goes on
    // filling, which hides the panel itself when done.
    steps.restore = [&form] { hideWaitPanelWhenIdle(form); };
    // The answer is taken apart on the network thread: a page of many
    // thousands of records would otherwise hold up the window.
    form.IdHTTP1->RequestParsed<pemvaro::shopping::ListPage>(
        address, &form, [kind](const QString& text) { return pemvaro::shopping::parseListAnswer(kind, text); },
        [&form, kind, page, generation, steps = std::move(steps)](
            const pemvaro::RequestResult& result, pemvaro::ParsedAnswer<pemvaro::shopping::ListPage>& answer) {
            form.takeOutcome(
                result, pemvaro::app::OnFailure::ShowNetworkFailure,
                [&] {
                    showPage(form, std::make_shared<PageFill>(PageFill{kind, page, generation, answer.take(), {}}));
                },
                steps);
        });
}

} // namespace

void TForm1::LoadBuyList()
{
    loadList(*this, ListKind::Marketplace);
}

void TForm1::LoadMallList()
{
    loadList(*this, ListKind::Mall);
}

void TForm1::btnprevClick()
{
    if (marketplaceShown(*this)) {
        --taobaopage;
        LoadBuyList();
    } else {
        --mallpage;
        LoadMallList();
    }
}

void TForm1::btnnextClick()
{
    if (marketplaceShown(*this)) {
        ++taobaopage;
        LoadBuyList();
    } else {
        ++mallpage;
        LoadMallList();
    }
}

void TForm1::btnrefreshClick()
{
    if (marketplaceShown(*this)) {
        taobaopage = 1;
        LoadBuyList();
    } else {
        mallpage = 1;
        LoadMallList();
    }
}

void TForm1::btnseemallClick()
{
    if (marketplaceShown(*this)) {
        ui->ListView3->show();
        ui->ListView1->hide();
        ui->Label11->hide();
        ui->Label7->show();
        ui->btnseemall->setText(kShowMarketplaceCaption);
        LoadMallList();
    } else {
        ui->ListView3->hide();
        ui->ListView1->show();
        ui->Label11->show();
        ui->Label7->hide();
        ui->btnseemall->setText(kShowMallCaption);
        LoadBuyList();
    }
}
