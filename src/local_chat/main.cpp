/*
 * Passes the process arguments to RunTerminalChat and returns its exit status.
 */
#include "local_chat/terminal_chat.h"

int main(int argc, char** argv) { return local_chat::RunTerminalChat(argc, argv); }
