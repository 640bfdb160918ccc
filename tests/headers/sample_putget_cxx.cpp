// The same MQ application built as C++: MQ programs written in C++ include
// the same headers and use the same initialisers.
#include "sample_putget.c"
