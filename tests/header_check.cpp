// The public headers compile as C++.
#include "ctlio.h"
int ctlio_header_check_cxx() { return 0; }
