// Settings dialog and site links of the account strip.
#include "app/TForm1.h"

void TForm1::BitBtn1Click() {}
void TForm1::lblwebClick() {}
void TForm1::lbllyClick() {}
void TForm1::lbljfhlClick() {}
