#pragma once

#include <QByteArray>
#include <QString>

namespace pemvaro {

// The build settings of the client. Defaults come from the build; each may be
// overridden at run time by the environment variable of the same name.
struct Config {
    QString servicebase; // PEMVARO_SERVICE_BASE, no trailing "/"
    QString searchbase; // PEMVARO_SEARCH_BASE, no trailing "/"
    QString affiliateid; // PEMVARO_AFFILIATE_ID
    QString cipherkey; // PEMVARO_CIPHER_KEY
    QByteArray codepage; // PEMVARO_CODEPAGE, e.g. "GBK"

    // Build defaults with the environment applied.
    static Config fromEnvironment();

    // The configuration in force. Read from the environment on first use;
    // tests may replace it.
    static const Config& current();
    static void setCurrent(const Config& config);
};

} // namespace pemvaro
