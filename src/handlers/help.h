#pragma once

#include <string_view>

#include "handlers/request.h"
#include "telegram/client.h"

namespace handlers {

// What "❓ Help" answers: plain text, sent without a parse mode. Its examples
// are exactly what the dialogues accept, and carry no indentation so that a
// teacher can copy them as they are.
inline constexpr std::string_view kHelpText =
    "❓ Help\n\n"
    "This bot keeps your classes and mark-sheet templates and turns the points you type into an "
    "Excel mark sheet (.xlsx).\n\n"
    "1) Add a class and its students\n"
    "Press \"📚 Classes\", then \"Add Class\", and send the class name and its grade in numbers on "
    "two lines, for example:\n"
    "7A\n"
    "7\n"
    "Then press the class's \"Manage\" button in the list, press \"Add Students\" and send the "
    "students' names, one per line.\n\n"
    "2) Write a template\n"
    "Press \"📐 Templates\", then \"Add Template\", and send four lines: the template's name, the "
    "grade in numbers, the quarter and the exam type, for example:\n"
    "Final test\n"
    "7\n"
    "2\n"
    "CHSB\n"
    "Then send the criteria, one per line: a name without spaces, one space and the maximum points "
    "as a whole number, for example:\n"
    "Writing 10\n"
    "Speaking 10\n"
    "Grammar 5\n\n"
    "3) Use a template and type the points\n"
    "Press the template's \"Manage\" button in the list, then \"Use Template\", and send the ID of "
    "the class (the number after \"ID:\" in the list). The bot then asks for each student in turn: "
    "send that student's points as whole numbers, one line per criterion, in the order of the "
    "criteria, for example:\n"
    "8\n"
    "10\n"
    "4\n"
    "After the last student the bot sends the mark sheet.\n\n"
    "4) Get the mark sheet again\n"
    "If the mark sheet could not be sent, the bot says so and shows the button \"🔁 Send the mark "
    "sheet again\". Press it to get the same mark sheet from the points already saved, without "
    "typing them again.\n\n"
    "\"🏡 Main Menu\" or /start leaves any step and shows the main menu.";

// "❓ Help", in any stage: back to "main", then the instructions with the
// main-menu keyboard; a failed send is logged.
void ShowHelp(const Request& request, const Context& ctx);

}  // namespace handlers
