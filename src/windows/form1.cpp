#include "form1.h"
Form1 &Form1::instance(){ static Form1 *f = new Form1; return *f; }
void Form1::showWindow(){ show(); }
