// How long a 100,000-record purchase-list answer takes from the bytes on the
// wire to rows in the list model, against the floor set by converting the
// same bytes from UTF-8 to GBK alone.
#include "BenchMain.h"

#include "app/TextTableModel.h"
#include "service/Encodings.h"
#include "shopping/ListAnswer.h"

#include <QApplication>
#include <QByteArray>
#include <QHeaderView>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTreeView>

namespace {

constexpr int records = 100'000;

const QStringList headers{
    QStringLiteral("宝贝名称"), QStringLiteral("可返比例"), QStringLiteral("可返现金"), QStringLiteral("是否已返")};

// An answer shaped like the service's: Chinese item names, ratio, amount,
// paid flag, then the total.
const QByteArray& answerBytes()
{
    static const QByteArray bytes = [] {
        QByteArray out;
        out.reserve(records * 48);
        for (int i = 0; i < records; ++i) {
            out += "韩版修身连衣裙 夏季新款 " + QByteArray::number(i) + ",5%," + QByteArray::number(i % 300) + ".50," +
                (i % 3 == 0 ? "1" : "0") + "|";
        }
        out += QByteArray::number(records);
        return out;
    }();
    return bytes;
}

void fill(pemvaro::TextTableModel& model)
{
    const QString text = pemvaro::DecodeAnswer(answerBytes());
    pemvaro::shopping::ListPage page =
        pemvaro::shopping::parseListAnswer(pemvaro::shopping::ListKind::Marketplace, text);
    model.holdRows(std::move(page.rows));
    model.showMoreRows(model.heldRows());
}

void BM_Utf8ToGbkOnly(benchmark::State& state)
{
    for (auto _ : state) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        QStringEncoder gbk("GBK");
        const QString text = utf8.decode(answerBytes());
        QByteArray out = gbk.encode(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * answerBytes().size());
}

void BM_DecodeSplitFillModel(benchmark::State& state)
{
    pemvaro::TextTableModel model(headers);
    for (auto _ : state) {
        fill(model);
        if (model.rowCount() != records) state.SkipWithError("wrong row count");
    }
    state.SetBytesProcessed(state.iterations() * answerBytes().size());
}

// The same with the model behind a shown list view, events processed, as
// on the records page.
void BM_DecodeSplitFillShownList(benchmark::State& state)
{
    pemvaro::TextTableModel model(headers);
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.setModel(&model);
    view.resize(588, 326);
    view.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        fill(model);
        QCoreApplication::processEvents();
    }
    state.SetBytesProcessed(state.iterations() * answerBytes().size());
}

// The two parts of the fill, apart, to show where the time goes.
void BM_DecodeAnswerOnly(benchmark::State& state)
{
    for (auto _ : state) {
        QString t = pemvaro::DecodeAnswer(answerBytes());
        benchmark::DoNotOptimize(t.data());
    }
}
void BM_SplitOnly(benchmark::State& state)
{
    const QString text = pemvaro::DecodeAnswer(answerBytes());
    for (auto _ : state) {
        auto p = pemvaro::shopping::parseListAnswer(pemvaro::shopping::ListKind::Marketplace, text);
        std::size_t rows = p.rows.size();
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_Utf8ToGbkOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSplitFillModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSplitFillShownList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAnswerOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
