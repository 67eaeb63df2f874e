/* The public headers compile as C. */
#include "ctlio.h"
int ctlio_header_check_c(void) { return 0; }
