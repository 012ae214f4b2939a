// Purchase records: handlers of TabSheet2.
#include "app/StandardMessages.h"
#include "app/TForm1.h"
#include "app/TextTableModel.h"
#include "service/Addresses.h"
#include "service/RequestChannel.h"
#include "shopping/ListAnswer.h"
#include "shopping/ShoppingState.h"
#include "ui_TForm1.h"

namespace {

using pemvaro::shopping::ListKind;

const QString showMallCaption = QStringLiteral("查看商城宝贝");
const QString showMarketplaceCaption = QStringLiteral("查看淘宝宝贝");

// The caption of btnseemall is the one record of which list is shown.
bool marketplaceShown(const TForm1& form)
{
    return form.ui->btnseemall->text() == showMallCaption;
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

void finishLoad(TForm1& form, ListKind kind, std::uint64_t generation, int page, const pemvaro::RequestResult& result)
{
    ListFields list = fieldsOf(form, kind);
    --form.shoppingState->pendingListLoads;
    if (generation != list.generation) {
        // A later load of this list has cleared the rows and will show its own page.
        hideWaitPanelWhenIdle(form);
        return;
    }
    if (!result.ok) {
        pemvaro::showNetworkFailure(&form);
        hideWaitPanelWhenIdle(form);
        return;
    }

    pemvaro::shopping::ListPage answer = pemvaro::shopping::parseListAnswer(kind, result.text);
    // One insertion for the whole page keeps a page of any size quick to show.
    list.model->appendRows(std::move(answer.rows));
    // The wait panel also goes when a record is malformed: the rows before it
    // are shown and nothing more is coming.
    hideWaitPanelWhenIdle(form);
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
    form.IdHTTP1->RequestText(address, &form, [&form, kind, generation, page](const pemvaro::RequestResult& result) {
        pemvaro::guarded([&] { finishLoad(form, kind, generation, page, result); });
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
        ui->btnseemall->setText(showMarketplaceCaption);
        LoadMallList();
    } else {
        ui->ListView3->hide();
        ui->ListView1->show();
        ui->Label11->show();
        ui->Label7->hide();
        ui->btnseemall->setText(showMallCaption);
        LoadBuyList();
    }
}
