// Settings files and the transfer of a whole settings set to and from the ECU.

#include "Unit1.h"

void TForm1::adosyayayazExecute() {}
void TForm1::adosyadanokuExecute() {}
void TForm1::aecuyekaydetExecute() {}
void TForm1::aecudenokuExecute() {}
