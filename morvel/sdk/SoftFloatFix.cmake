# cmake -DFILE=lb1sf68.S -P SoftFloatFix.cmake: mends GCC's 68000 soft-float source in place.
# A float sum of opposite values (x + -x, x - x) must be +0, but __addsf3 keeps the sign of its
# first operand and answers -0 when that is negative; the double routines answer +0.
file(READ ${FILE} text)
set(from "\tsubxl\td2,d0\t\t|\n\tbeq\tLaddsf$ret\t| if zero just exit\n")
set(to "\tsubxl\td2,d0\t\t|\n\tbne\tLsubsf$nonzero\n\tclrl\td7\t\t| an exact zero difference is +0\n\tbra\tLaddsf$ret\nLsubsf$nonzero:\n")
string(FIND "${text}" "${from}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${FILE}: the float subtraction to mend was not found")
endif()
string(REPLACE "${from}" "${to}" text "${text}")
file(WRITE ${FILE} "${text}")
