/* What the 68K application and its native code object share: a block of 68K memory whose words the
   native code writes in the 68K byte order. */
#ifndef NATIVE_APP_SHARED_H
#define NATIVE_APP_SHARED_H

#define NATIVE_RESOURCE_TYPE 0x61726D63UL /* 'armc' */
#define NATIVE_NOTIFY 0x4E747374UL        /* 'Ntst' */
#define NATIVE_FEATURE 0x4E747374UL       /* the feature creator the form handler finds the block by */
#define NATIVE_EVENT 0x6001

typedef struct {
    unsigned char flags[8];  /* 0 form handler, 1 notification, 2 timer, 3 thread */
    unsigned long words[8];
    char text[24];
} Shared;

#endif
