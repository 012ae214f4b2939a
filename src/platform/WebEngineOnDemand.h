#pragma once

namespace pemvaro::platform {

// Installs the Qt WebEngine view as the embedded browser, loaded from its
// module (pemvaro_webengine_module) the first time a browser is made rather
// than at start: Qt WebEngine alone would more than double the client's
// start-up time and memory, and most runs never open the browser page.
// Without the module a blank view is made and a warning logged.
void installWebEngineBrowserOnDemand();

} // namespace pemvaro::platform
