#include "StartChecks.h"

#include "platform/MessageBox.h"
#include "service/Config.h"
#include "service/Encodings.h"

#include <cstdio>

namespace pemvaro::app {

QString codepageRefusal()
{
    const QByteArray name = Config::current().codepage;
    if (codepage::isUsable(name)) return {};
    return QStringLiteral(
        "无法使用编码“%1”（环境变量 PEMVARO_CODEPAGE）：系统不认识它。请改为 GBK 等可用的编码后再启动。")
        .arg(QString::fromLatin1(name));
}

bool checkCodepage()
{
    const QString refusal = codepageRefusal();
    if (refusal.isEmpty()) return true;
    std::fprintf(stderr, "pemvaro: %s\n", refusal.toLocal8Bit().constData());
    std::fflush(stderr);
    // The application's error box, its text as it stands (it ends in a full stop of its own).
    platform::MessageBox::show(nullptr, refusal, QStringLiteral("Pemvaro"), platform::MessageIcon::Error);
    return false;
}

} // namespace pemvaro::app
