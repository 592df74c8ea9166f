// The start and stop buttons: one per DAC channel, the channel in the
// button's tag. Their status is not shown; the status line keeps what the
// last reporting panel wrote.
#include "C6Requests.h"
#include "PanelSupport.h"
#include "Unit1.h"

void TForm1::startDACClick(QObject *Sender) { c6::StartDac(panels::TagValue(Sender)); }

void TForm1::stopDACClick(QObject *Sender) { c6::StopDac(panels::TagValue(Sender)); }
