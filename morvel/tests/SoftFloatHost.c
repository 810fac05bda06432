/* The kit's soft-float routines built for the host under other names, so that the unit test can
   set them beside the host's own floating point. */
#define SOFT_FLOAT_NAME(name) Soft##name
#include "../sdk/SoftFloat.c"
