/* The application that does not stop, resetting the OS once first. */
#define RESET_ONCE 1
#include "StopApp.c"
