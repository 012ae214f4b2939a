#include "Links.h"

namespace pemvaro {

bool isWebLink(const QString& link)
{
    return link.startsWith(u"http://", Qt::CaseInsensitive) || link.startsWith(u"https://", Qt::CaseInsensitive);
}

} // namespace pemvaro
