// The ramp panel.
#include "Unit1.h"

void TForm1::aFriendlyEditChanged(QObject *) {}
void TForm1::FriendlyEditChange(QObject *) {}
void TForm1::FriendlyButtonClick(QObject *) {}
