/* The x86-64 library that stands in for the clock shim (ClockShim.c) under its name: the shell and
   the emulator that start an i386 program load it from the same preload list, and leave their own
   clocks alone. */
int vantor_clock_shim_stub;
