// Order reports come from outside (an affiliate programme's download, passed
// on by the operator): any bytes are read whole or refused with a reason,
// and a CSV field as written reads back as it was.
#include "FuzzCheck.h"
#include "order_report.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace server = pemvaro::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& line : server::parse_order_report(in)) {
            FUZZ_CHECK(line.line >= 2);
            FUZZ_CHECK(!line.order_no.empty() && line.order_no.size() <= 64);
            FUZZ_CHECK(line.paid >= 0 && line.commission >= 0);
        }
    } catch (const server::ReportError& e) {
        FUZZ_CHECK(*e.what() != '\0');
    }
    // Any value, written as a field between two others, reads back whole.
    const std::string text = "a," + server::csv_field(in) + ",b\n";
    const auto records = server::parse_csv(text);
    FUZZ_CHECK(records.size() == 1);
    FUZZ_CHECK(records[0].fields.size() == 3);
    FUZZ_CHECK(records[0].fields[1] == in);
    return 0;
}
