// Purchase records: handlers of TabSheet2.
#include "app/TForm1.h"

void TForm1::LoadBuyList() {}
void TForm1::LoadMallList() {}
void TForm1::btnprevClick() {}
void TForm1::btnnextClick() {}
void TForm1::btnrefreshClick() {}
void TForm1::btnseemallClick() {}
