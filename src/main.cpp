#include "app.h"

#ifdef _WIN32
int wmain(int, wchar_t**) { return tw::run(); }
#else
int main() { return tw::run(); }
#endif
