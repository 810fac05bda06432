// os-slot-table: reads the slots that the modules call ("system NUMBER NAME" and "ui NUMBER NAME"
// lines, as tools/list-os-slots.py prints them) and prints, as a Markdown table, how the stand-in OS
// answers each: with behaviour of its own, or with the failure of the slot's manager (a status where
// the slot answers one). With --check it prints only the slots that have neither, and fails when
// there is one.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "standin/os/StandinOs.h"

int main(int argc, char** argv) {
    using vantor::os::Library;
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    if (!check) {
        std::printf("| library | slot | name | answer |\n|---|---|---|---|\n");
    }
    int missing = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string library, name;
        unsigned slot = 0;
        if (!(in >> library >> slot >> name)) continue;
        const Library lib = library == "ui" ? Library::Ui : Library::System;
        std::string answer;
        if (vantor::os::SlotHasBehaviour(lib, static_cast<uint16_t>(slot))) {
            answer = "served";
        } else if (vantor::os::SlotIsDeclined(lib, static_cast<uint16_t>(slot))) {
            const std::string signature = vantor::os::SlotSignature(lib, static_cast<uint16_t>(slot));
            char status[64];
            if (vantor::os::SlotAnswersStatus(lib, static_cast<uint16_t>(slot)))
                std::snprintf(status, sizeof status, "error 0x%04X",
                              vantor::os::SlotFailureStatus(lib, static_cast<uint16_t>(slot)));
            else if (signature.rfind("void (", 0) == 0)
                std::snprintf(status, sizeof status, "nothing done");
            else if (signature.find('*') < signature.find('('))
                std::snprintf(status, sizeof status, "null");
            else
                std::snprintf(status, sizeof status, "0 (none, false)");
            answer = status;
        } else {
            ++missing;
            answer = "NOT SERVED";
            if (check) std::printf("%s %u %s: not served\n", library.c_str(), slot, name.c_str());
        }
        if (!check) std::printf("| %s | %u | `%s` | %s |\n", library.c_str(), slot, name.c_str(), answer.c_str());
    }
    return check && missing ? 1 : 0;
}
