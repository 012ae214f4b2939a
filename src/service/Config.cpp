/*
 * Resolves the client's settings: each comes from its environment variable when set, and from the
 * build default otherwise. The first Config::current() call caches the result in a function-local
 * optional, which setCurrent replaces.
 */
#include "Config.h"

#include "BuildConfig.h"

#include <QtGlobal>

#include <optional>

namespace pemvaro {
namespace {

QString setting(const char* name, const char* fallback)
{
    if (qEnvironmentVariableIsSet(name)) return qEnvironmentVariable(name);
    return QString::fromUtf8(fallback);
}

QString withoutTrailingSlash(QString base)
{
    while (base.endsWith(u'/')) base.chop(1);
    return base;
}

std::optional<Config>& currentConfig()
{
    static std::optional<Config> config;
    return config;
}

} // namespace

Config Config::fromEnvironment()
{
    Config c;
    c.servicebase = withoutTrailingSlash(setting("PEMVARO_SERVICE_BASE", PEMVARO_DEFAULT_SERVICE_BASE));
    c.searchbase = withoutTrailingSlash(setting("PEMVARO_SEARCH_BASE", PEMVARO_DEFAULT_SEARCH_BASE));
    c.affiliateid = setting("PEMVARO_AFFILIATE_ID", PEMVARO_DEFAULT_AFFILIATE_ID);
    c.cipherkey = setting("PEMVARO_CIPHER_KEY", PEMVARO_DEFAULT_CIPHER_KEY);
    c.codepage = setting("PEMVARO_CODEPAGE", PEMVARO_DEFAULT_CODEPAGE).toLatin1();
    return c;
}

const Config& Config::current()
{
    auto& config = currentConfig();
    // The reference returned stays tied to the one stored value, so a later setCurrent changes
    // what it reads.
    if (!config) config = fromEnvironment();
    return *config;
}

void Config::setCurrent(const Config& config)
{
    currentConfig() = config;
}

} // namespace pemvaro
