// The global tick.
#include "Unit1.h"

void TForm1::InitTickRateButtonClick(QObject *) {}
