// Purchase records: handlers of TabSheet2.
#include "app/StandardMessages.h"
#include "app/TForm1.h"
#include "app/TextTableModel.h"
#include "service/Addresses.h"
#include "shopping/ListAnswer.h"
#include "shopping/ShoppingState.h"
#include "ui_TForm1.h"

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
    int& page;
    int& pages;
    int& total;
    std::uint64_t& generation;
};

ListFields fieldsOf(TForm1& form, ListKind kind)
{
    pemvaro::shopping::ShoppingState& state = *form.shoppingState;
    if (kind == ListKind::Marketplace)
        return {form.buyListModel, form.taobaopage, form.taobaopages, form.taobaototal, state.buyLoadGeneration};
    return {form.mallListModel, form.mallpage, form.mallpages, form.malltotal, state.mallLoadGeneration};
}

void hideWaitPanelWhenIdle(TForm1& form)
{
    if (form.shoppingState->pendingListLoads == 0) form.ui->Panel1->hide();
}

// Shows one page of the list; a malformed answer reaches the standard error box.
void showPage(TForm1& form, ListKind kind, int page, const QString& text)
{
    ListFields list = fieldsOf(form, kind);
    pemvaro::shopping::ListPage answer = pemvaro::shopping::parseListAnswer(kind, text);
    // One insertion for the whole page keeps a page of any size quick to show.
    list.model->appendRows(std::move(answer.rows));
    if (!answer.recordsRead) throw pemvaro::Failure(answer.failure);
    form.recordsloaded = true;
    if (!answer.totalRead) throw pemvaro::Failure(answer.failure);

    list.total = answer.total;
    list.pages = pemvaro::shopping::pageCount(list.total);
    form.ui->lblpageinfo->setText(pemvaro::shopping::pageInfoText(list.total, page, list.pages));
    const pemvaro::shopping::PagingButtons buttons = pemvaro::shopping::pagingButtons(page, list.pages);
    form.ui->btnprev->setEnabled(buttons.prev);
    form.ui->btnnext->setEnabled(buttons.next);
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
    // are shown and nothing more is coming.
    steps.restore = [&form] { hideWaitPanelWhenIdle(form); };
    form.sendRequest(
        address, pemvaro::app::OnFailure::ShowNetworkFailure,
        [&form, kind, page](const QString& text) { showPage(form, kind, page, text); }, std::move(steps));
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
