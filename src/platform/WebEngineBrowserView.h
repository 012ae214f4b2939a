#pragma once
#include "BrowserView.h"
namespace pemvaro::platform {
// Installs the Qt WebEngine view as the embedded browser.
void installWebEngineBrowser();
}
