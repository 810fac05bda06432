/* What HoldsApp.c does in this build. */
const unsigned short kHoldsMode = 10;
