// Rebate-eligible search and mall directory: handlers of TabSheet4 and TabSheet5.
#include "app/TForm1.h"

void TForm1::Button5Click() {}
void TForm1::Button6Click() {}
void TForm1::TabControl1Change(int) {}
void TForm1::ShowMallKind(const QString&) {}
