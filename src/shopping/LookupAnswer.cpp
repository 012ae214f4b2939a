/*
 * Turns a getshopinfo answer into assignments of its comma-separated fields, in order, to name,
 * link, price, ratio and saving. Price and saving get 元 and ratio gets %. An empty text means no
 * rebate, and fewer than five fields leaves complete false.
 */
#include "LookupAnswer.h"

#include "service/Encodings.h"

namespace pemvaro::shopping {

LookupAnswer parseLookupAnswer(const QString& text)
{
    LookupAnswer answer;
    if (text.isEmpty()) {
        answer.noRebate = true;
        return answer;
    }
    static constexpr LookupTarget kOrder[] = {
        LookupTarget::Name, LookupTarget::Link, LookupTarget::Price, LookupTarget::Ratio, LookupTarget::Saving};
    const QStringList fields = SplitText(text, u',');
    // A short answer yields only its leading assignments, and a sixth field or later is never
    // read.
    for (qsizetype i = 0; i < 5 && i < fields.size(); ++i) {
        QString shown = fields.at(i);
        switch (kOrder[i]) {
        case LookupTarget::Price:
        case LookupTarget::Saving:
            shown += u'元';
            break;
        case LookupTarget::Ratio:
            shown += u'%';
            break;
        default:
            break;
        }
        answer.assignments.push_back({kOrder[i], shown});
    }
    answer.complete = fields.size() >= 5;
    return answer;
}

} // namespace pemvaro::shopping
