// Rebate look-up for an item link: handlers of TabSheet1.
#include "app/TForm1.h"

void TForm1::bburlClick() {}
void TForm1::Button1Click() {}
void TForm1::Button3Click() {}
