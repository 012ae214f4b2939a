// Sign-in, automatic sign-in, sign-out and registration: main-window handlers.
#include "app/TForm1.h"

void TForm1::Timer1Timer() {}
void TForm1::lblloginClick() {}
void TForm1::lblexitClick() {}
void TForm1::lblregClick() {}
