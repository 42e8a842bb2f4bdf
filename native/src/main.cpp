// Velmora reads no arguments: a start by the user and a start at login are the same.
#include "lib/startup.h"

int main() { velmora::run(); }
