#pragma once

#include <QString>

#include <vector>

namespace pemvaro::shopping {

// Where one field of a look-up answer goes, in the order the fields are
// assigned: item name, purchase link, price, ratio, amount saved.
enum class LookupTarget { Name, Link, Price, Ratio, Saving };

struct LookupAssignment {
    LookupTarget target;
    QString text; // what the target receives, units already appended
};

struct LookupAnswer {
    // The empty answer: the item earns no rebate.
    bool noRebate = false;
    // The assignments up to the first missing field, in order.
    std::vector<LookupAssignment> assignments;
    // All five fields were present; otherwise the look-up counts as failed
    // after the assignments above have been made.
    bool complete = false;
};

// Reads the answer of getshopinfo: "name,link,price,ratio,saving", further
// fields ignored.
LookupAnswer parseLookupAnswer(const QString& text);

} // namespace pemvaro::shopping
