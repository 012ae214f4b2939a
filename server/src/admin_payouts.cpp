// Payouts: the ones held by the cooling-off, and their way out: in batches
// for a bulk transfer, or marked paid by hand.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "admin_common.h"
#include "money.h"
#include "order_report.h"
#include "store.h"
#include "text.h"

namespace pemvaro::server::admin {

int payout_paid(const Options& o, std::ostream& out)
{
    const std::string code = checked_code(o.get("code"));
    Store store(o.get("db"));
    out << "marked " << store.mark_payouts_paid(code) << " payouts paid\n";
    return 0;
}

// Payouts to an account that is not (yet) the code's own, for the operator
// to look at: id, time, code, amount, the account asked for and the one in
// effect.
int payouts_held(const Options& o, std::ostream& out)
{
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    Store store(o.get("db"));
    const auto held = store.held_payouts({now, number_option(o, "cooling-off-hours", 0, 100000, 72) * 3600});
    for (const auto& h : held)
        out << h.id << '\t' << h.time << '\t' << h.code << '\t' << format_fixed2(h.amount) << '\t' << h.to << '\t'
            << (h.current.empty() ? "-" : h.current) << '\n';
    out << held.size() << " payouts held\n";
    return 0;
}

int payouts_release(const Options& o, std::ostream& out)
{
    auto id = parse_decimal(o.get("id"));
    if (!id) throw UsageError("--id must be a payout number");
    Store store(o.get("db"));
    if (!store.release_payout(*id)) throw std::runtime_error("no held payout " + o.get("id"));
    out << "payout " << *id << " released\n";
    return 0;
}

namespace {

// The records of a CSV file with the header `header` (fields by position).
std::vector<CsvRecord> csv_file(const std::string& path, const std::vector<std::string>& header)
{
    std::string text = read_whole(path);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    auto records = parse_csv(text);
    if (records.empty() || records[0].fields != header) {
        std::string h;
        for (const auto& f : header) h += (h.empty() ? "" : ",") + f;
        throw std::runtime_error(path + ": the first line must be " + h);
    }
    for (const auto& r : records)
        if (r.fields.size() != header.size())
            throw std::runtime_error(
                path + ": line " + std::to_string(r.line) + " must have " + std::to_string(header.size()) + " fields");
    records.erase(records.begin());
    return records;
}

std::string batch_note(std::int64_t batch)
{
    return "pemvaro batch " + std::to_string(batch);
}

} // namespace

// Every open payout into a new batch file for a bulk transfer: line,
// Alipay account, amount in yuan, and a note naming the batch.
int payouts_export(const Options& o, std::ostream& out)
{
    const std::string path = o.get("out");
    if (std::filesystem::exists(path)) throw UsageError("--out " + path + " exists; a batch file is never overwritten");
    Store store(o.get("db"));
    bool written = false;
    const auto batch = store.export_batch([&](const Batch& b) {
        // Written whole and on disk before the batch is committed.
        const std::string partial = path + ".partial";
        {
            std::ofstream f(partial, std::ios::binary | std::ios::trunc);
            f << "line,account,amount,note\n";
            for (const auto& l : b.lines)
                f << l.line << ',' << csv_field(l.account) << ',' << format_fixed2(l.amount) << ',' << batch_note(b.id)
                  << '\n';
            f.flush();
            if (!f) throw std::runtime_error("cannot write " + partial);
        }
        std::filesystem::rename(partial, path);
        written = true;
    });
    if (!batch) {
        // Another export took the payouts after this one had written its
        // file: that batch was never committed.
        if (written) std::filesystem::remove(path);
        out << "no open payouts; no batch written\n";
        return 0;
    }
    out << "batch " << batch->id << ": " << batch->lines.size() << " payouts, " << format_fixed2(batch->total)
        << " in all, written to " << path << '\n';
    return 0;
}

// The bank's result of a batch: `line,result,reason`, result paid or failed.
int payouts_settle(const Options& o, std::ostream& out)
{
    const auto batch_lines = csv_file(o.get("batch"), {"line", "account", "amount", "note"});
    if (batch_lines.empty()) throw std::runtime_error(o.get("batch") + ": the batch has no lines");
    std::int64_t batch = 0;
    std::vector<BatchLine> file;
    for (const auto& r : batch_lines) {
        const std::string& note = r.fields[3];
        const std::string prefix = "pemvaro batch ";
        const auto id = parse_decimal(note.rfind(prefix, 0) == 0 ? note.substr(prefix.size()) : std::string());
        auto line = parse_decimal(r.fields[0]);
        auto amount = parse_hundredths(r.fields[2]);
        const std::int64_t this_batch = id.value_or(0);
        if (this_batch == 0 || !line || !amount || (batch && this_batch != batch))
            throw std::runtime_error(o.get("batch") + ": line " + std::to_string(r.line) + " is not a line of a batch");
        batch = this_batch;
        file.push_back({*line, r.fields[1], *amount});
    }
    std::vector<SettleLine> results;
    for (const auto& r : csv_file(o.get("result"), {"line", "result", "reason"})) {
        auto line = parse_decimal(r.fields[0]);
        if (!line || (r.fields[1] != "paid" && r.fields[1] != "failed"))
            throw std::runtime_error(
                o.get("result") + ": line " + std::to_string(r.line) + " must be a line number and paid or failed");
        results.push_back({*line, r.fields[1] == "paid", checked_text(r.fields[2], "a reason", 200, true)});
    }
    Store store(o.get("db"));
    const auto s = store.settle_batch(batch, file, results);
    out << "batch " << batch << ": " << s.paid << " paid (" << format_fixed2(s.paid_amount) << "), " << s.failed
        << " failed (" << format_fixed2(s.returned) << " back to withdraw), " << s.unchanged << " settled before\n";
    return 0;
}

} // namespace pemvaro::server::admin
