// Payouts to Alipay: handlers of TabSheet3.
#include "app/TForm1.h"

void TForm1::LoadPayoutList() {}
void TForm1::Button2Click() {}
void TForm1::Button4Click() {}
void TForm1::Edit2Exit() {}
void TForm1::btnrefresh2Click() {}
