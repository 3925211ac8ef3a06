#pragma once

namespace local_chat {

// The whole program; returns the exit status.
int Main(int argc, char** argv);

}  // namespace local_chat
