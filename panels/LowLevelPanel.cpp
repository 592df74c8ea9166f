// The low-level read and write panels.
#include "Unit1.h"

void TForm1::ReadButtonClick(QObject *) {}
void TForm1::WriteButtonClick(QObject *) {}
void TForm1::WriteDataEditChange(QObject *) {}
