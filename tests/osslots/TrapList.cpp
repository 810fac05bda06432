// Prints the index of every system trap that Morvel's trap table gives a handler of its own (not
// one of the reporting defaults), one a line in hexadecimal: the list the trap-sweep application is
// generated from.
#include <cstdio>
#include <vector>

#include "morvel/traps/TrapTable.h"

int main() {
    std::vector<morvel::TrapHandler> table(morvel::kTrapTableBytes / 4, morvel::TrapDefaultReport);
    morvel::TrapTableInit(table.data());
    for (size_t i = 0; i < table.size(); ++i)
        if (!morvel::IsDefaultTrapHandler(table[i])) std::printf("0x%03zX\n", i);
    return 0;
}
