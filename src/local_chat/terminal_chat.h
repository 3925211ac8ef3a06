#pragma once

namespace local_chat {

// The terminal front end of local-chat, the whole program: starts the Bot API
// emulator, then lets a person chat with the bot through it at the terminal,
// or plays a script. Returns the exit status.
int RunTerminalChat(int argc, char** argv);

}  // namespace local_chat
